#include "uefi/system_table.h"
