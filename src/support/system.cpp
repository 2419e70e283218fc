#include "support/system.h"
