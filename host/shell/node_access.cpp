/*
 * Maps four lower-case words to Offer values by exact match; other text returns false and leaves
 * out unchanged.
 */
#include "shell/node_access.h"

namespace shell {

bool ParseOffer(const std::string& text, Offer& out) {
    if (text == "both")
        out = Offer::Both;
    else if (text == "reader")
        out = Offer::Reader;
    else if (text == "writer")
        out = Offer::Writer;
    else if (text == "none")
        out = Offer::None;
    else
        return false;
    return true;
}

}  // namespace shell
