#include "platform/runtime/iso_date.h"
