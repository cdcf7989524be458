#pragma once
// The remote-support sessions module as the rest of the program sees it: the handlers of
// its nine commands and the desktop-window queries (je_otvorena_plocha for the updater).
#include "sessions/plochy.hpp"
#include "sessions/prikazy_relacii.hpp"
#include "sessions/zariadenia.hpp"
