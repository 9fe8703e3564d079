#include "platform/runtime/json.h"
