#include "catalogue_access/URL_functions_extra.h"
