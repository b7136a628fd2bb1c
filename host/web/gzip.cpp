/*
 * Finds out from a list of content codings whether a client takes gzip, and compresses a whole
 * text in memory. AcceptsGzip splits the list at its commas and leaves the weights to WeightZero.
 * Gzip does not ask it, so that check is the caller's.
 */
#include "web/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace web {

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
        // be negative.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a coding's parameters ("q=0.5", after the ';') give it a weight of 0.
bool WeightZero(std::string_view params) {
    while (!params.empty()) {
        const std::size_t semi = params.find(';');
        const std::string_view p = Trim(params.substr(0, semi));
        params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
        // Other parameters are passed over; the first q decides.
        if (p.size() < 2 || std::tolower(static_cast<unsigned char>(p[0])) != 'q' || p[1] != '=') continue;
        // q=0, q=0.0, q=0.000: no digit other than 0.
        const std::string_view value = Trim(p.substr(2));
        // "0.5" has a 5 and is not zero; "0.000" has only zeros and a dot, and is.
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}
}  // namespace

// "br, gzip;q=0.5" is accepted at its second item; "gzip;q=0" and an empty header are not.
bool AcceptsGzip(std::string_view header) {
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const std::size_t semi = item.find(';');
        const std::string_view coding = Trim(item.substr(0, semi));
        if (!SameText(coding, "gzip") && !SameText(coding, "x-gzip") && coding != "*") continue;
        if (!WeightZero(semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1)))
            return true;
    }
    return false;
}

std::string Gzip(std::string_view text) {
    z_stream z{};
    // 15 bits of window, +16: a gzip header and trailer rather than zlib's.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH is enough.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Even an empty text compresses to a header and a trailer, so an empty result means failure.
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace web
