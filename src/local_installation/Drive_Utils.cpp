#include "local_installation/Drive_Utils.h"
