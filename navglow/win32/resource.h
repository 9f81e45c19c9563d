// Resource IDs of navglow.rc.
#pragma once

#define IDI_NAVGLOW 1
