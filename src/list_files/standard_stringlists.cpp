#include "list_files/standard_stringlists.h"
