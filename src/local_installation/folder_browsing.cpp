#include "local_installation/folder_browsing.h"
