#pragma once
// A call of the site API as the server makes it, answered in the test's own thread: a route of the
// workers is answered once the test's queued executor has run what the call queued.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/site_work.h"
#include "web/site_api.h"

namespace test {

// A request as the server makes it of a method, a target (the path and its query) and a body.
inline web::ApiRequest RequestOf(const std::string& method, const std::string& target,
                                 const std::string& body = {}) {
    web::ApiRequest r;
    r.method = method;
    const std::size_t q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.body = body;
    return r;
}

// The answer that handle(done) gives: at once, or once the test's queued executor has run what it queued.
template <class Handle>
web::HttpResult AnswerOf(QueuedExecutor& executor, const std::string& target, Handle handle) {
    std::optional<web::HttpResult> answer;
    handle([&answer](web::HttpResult h) { answer = std::move(h); });
    if (!answer) executor.RunUntilIdle();
    EXPECT_TRUE(answer) << target;
    return answer.value_or(web::HttpResult{});
}

inline web::HttpResult CallSiteApi(web::SiteApi& api, QueuedExecutor& executor, const char* method,
                                   const std::string& target, const std::string& body = {}) {
    const web::ApiRequest r = RequestOf(method, target, body);
    EXPECT_TRUE(api.Handles(r)) << target;
    return AnswerOf(executor, target, [&](auto done) { api.Handle(r, std::move(done)); });
}

}  // namespace test
