#include "catalogue_access/version_check_utils.h"
