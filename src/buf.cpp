#include "aacd_internal.h"
