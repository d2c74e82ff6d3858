#include "local_installation/file_version.h"
