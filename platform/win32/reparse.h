// The find data's mark of a link (a symbolic link or junction on Windows),
// apart from files.h so that adding it rebuilds only its few users.
#pragma once

// Find lists a link with its target's attributes and this one.
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
