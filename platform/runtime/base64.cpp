#include "platform/runtime/base64.h"
