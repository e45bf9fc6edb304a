// The settings lock's stored password form: `LockPasswordHash`, a salted
// Argon2id hash (libsodium's crypto_pwhash) written as the text
// "$argon2id$v=19$m=...,t=...,p=...$<salt>$<hash>", which no plain password
// of an earlier version is taken for unless it is a whole valid hash text.
#pragma once

#include "win32/wintypes.h"

// The longest hash text, with its terminator.
#define LOCK_PASSWORD_HASH_CCH 128

// Hashes the typed password (UTF-16, hashed as UTF-8) with a fresh salt into
// pszHash (cchHash characters, LOCK_PASSWORD_HASH_CCH is always enough).
// FALSE with ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER or
// ERROR_NOT_ENOUGH_MEMORY.
BOOL WINAPI LockPasswordHash(LPCWSTR pszPassword, LPWSTR pszHash, DWORD cchHash);
// Whether a stored value is a hash text of this form.
BOOL WINAPI IsLockPasswordHash(LPCWSTR pszStored);
// Whether the typed password hashes, with the stored salt and costs, to the
// stored hash text. FALSE for a value that is not a hash text.
BOOL WINAPI LockPasswordHashMatches(LPCWSTR pszStored, LPCWSTR pszTyped);
