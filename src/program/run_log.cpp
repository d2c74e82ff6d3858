#include "program/run_log.h"
