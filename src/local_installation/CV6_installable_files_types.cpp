#include "local_installation/CV6_installable_files_types.h"
