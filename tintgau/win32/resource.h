#pragma once

// Resource IDs of tintgau.rc.
#define IDI_TINTGAU 1
#define IDI_PWTT 2
