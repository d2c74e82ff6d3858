#include "local_installation/user_and_system_utils.h"
