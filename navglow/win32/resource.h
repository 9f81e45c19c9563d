#pragma once

// Resource IDs of navglow.rc.
#define IDI_NAVGLOW 1
