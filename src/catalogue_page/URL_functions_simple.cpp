#include "catalogue_page/URL_functions_simple.h"
