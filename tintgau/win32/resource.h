// Resource IDs of tintgau.rc.
#pragma once

#define IDI_TINTGAU 1
#define IDI_PWTT 2
