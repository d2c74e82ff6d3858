#include "local_installation/StartAnAppU.h"
