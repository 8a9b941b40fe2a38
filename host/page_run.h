// One Render call as the page processor's files share it: where the page goes, and the failures found so far.
#ifndef FLORRIM_HOST_PAGE_RUN_H
#define FLORRIM_HOST_PAGE_RUN_H

#include "host/page_processor.h"

#include <string_view>
#include <vector>

namespace florrim::host {

struct PageProcessor::Run {
    PageSink &sink;
    std::vector<Failure> failures;
    void Put(std::string_view text) {
        if (!text.empty()) sink.Write(text.data(), text.size());
    }
};

} // namespace florrim::host

#endif // FLORRIM_HOST_PAGE_RUN_H
