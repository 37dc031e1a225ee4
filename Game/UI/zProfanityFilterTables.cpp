// The word tables of the name check, one per language: lower-case
// single-byte entries, in the order they are tried, each table ended by an
// empty entry. Accented letters are written plain (names are folded before
// they are compared); forms with digits or symbols in place of letters
// stand beside the plain ones.
#include "Game/UI/zProfanityFilter.h"

const char* const zProfanityFilter::apstrTable_FR[] = {
    "merde",    "m3rde",      "putain",  "put1",      "pute",     "salope",  "sal0pe",   "connard", "conard",
    "connasse", "encule",     "3ncule",  "batard",    "b4tard",   "bite",    "couille",  "nique",   "niquer",
    "branleur", "fils de pute", "ta gueule", "nique ta mere", "pd", "enfoire", "ordure",  "",
};

// The second empty entry is never reached.
const char* const zProfanityFilter::apstrTable_DE[] = {
    "scheisse", "sch3isse", "scheiss", "arschloch", "arsch",   "4rsch",   "fotze",  "ficken", "fick",
    "f1ck",     "hure",     "hur3",    "hurensohn", "wichser", "w1chser", "schlampe", "miststuck", "spast",
    "kacke",    "k4cke",    "penner",  "nazi",      "n4zi",    "",        "",
};

const char* const zProfanityFilter::apstrTable_ES[] = {
    "mierda",  "m1erda", "puta",   "put4",  "puto",    "cabron", "cabr0n", "joder", "j0der", "cono",
    "gilipollas", "pendejo", "chinga", "hijo de puta", "hdp", "polla", "verga", "maricon", "zorra",
    "me cago", "",
};

const char* const zProfanityFilter::apstrTable_NL[] = {
    "kut",     "k.u.t",    "kanker",     "kankerlijer", "klootzak", "kl00tzak", "lul",      "godverdomme",
    "tering",  "teringlijer", "tyfus",   "hoer",        "h0er",     "eikel",    "slet",     "kut wijf",
    "vuile hoer", "mongool", "flikker",  "pik",         "",
};

const char* const zProfanityFilter::apstrTable_EN[] = {
    "fuck",   "fuk",    "f4ck",   "fck",     "fucker",  "shit",   "sh1t",    "bitch",   "b1tch",  "cunt",
    "c0ck",   "cock",   "dick",   "d1ck",    "piss",    "p1ss",   "twat",    "tw4t",    "wank",   "wanker",
    "w4nker", "bastard", "b4stard", "slut",  "s1ut",    "whore",  "wh0re",   "asshole", "a55hole", "arse",
    "bollocks", "prick", "pr1ck",  "nazi",   "n4zi",    "tits",   "t1ts",    "porn",    "p0rn",   "",
};
