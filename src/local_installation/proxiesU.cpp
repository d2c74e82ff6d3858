#include "local_installation/proxiesU.h"
