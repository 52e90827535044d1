/*
 * Loads integer entries from the encrypted store on construction and writes them back on flush.
 */
#include "shell/storage/player_prefs_mgr.h"

#include "shell/storage/player_prefs_encrypt.h"

// The base is built first, so name() already carries the prefix.
PlayerPrefsMgr::PrefDataInt::PrefDataInt(const std::string& n) : PrefDataBase(n), value_(PlayerPrefsEncrypt::GetInt(name(), 0)) {}

void PlayerPrefsMgr::PrefDataInt::OnFlush() { PlayerPrefsEncrypt::SetInt(name(), value_); }
