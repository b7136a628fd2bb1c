#pragma once
// Answers sent gzip-compressed to clients that accept it: a week of trends is some megabytes of JSON or
// CSV, a twentieth of that compressed.
#include <string>
#include <string_view>

namespace web {

// Answers shorter than this go as they are: compressing them saves little.
constexpr std::size_t kGzipFrom = 1024;

// Whether an Accept-Encoding header lists gzip (in any case, "x-gzip" too, or "*") with a weight
// above 0.
bool AcceptsGzip(std::string_view acceptEncoding);
// The text as a gzip stream; empty when zlib failed.
std::string Gzip(std::string_view text);

}  // namespace web
