/*
 * Records what a copy could not do and words the result; the failed number is the length of the
 * failure list, while created, updated and skipped are counters that this code only reads.
 */
#include "src/core/copy_report.hpp"

#include "net/log.hpp"

namespace gravlin {

void CopyReport::fail(std::string item, std::string reason) {
    // A failure without text would leave the operator guessing; say at least that much.
    if (reason.empty()) reason = "the service gave no reason";
    failures.push_back({std::move(item), std::move(reason)});
}

// Leaves `created` alone, so the item has to be counted there separately.
void CopyReport::note_partial(std::string item, std::string what) { partial.push_back({std::move(item), std::move(what)}); }

std::string CopyReport::counts() const {
    std::string line = std::to_string(created) + " created, ";
    // With 2 updated: "3 created, 2 updated, 1 skipped, 0 failed".
    if (updated > 0) line += std::to_string(updated) + " updated, ";
    return line + std::to_string(skipped) + " skipped, " + std::to_string(failed()) + " failed";
}

void CopyReport::log() const {
    const auto& logger = net::log::get("src.core.engine");
    logger.info("Copy report: {}", counts());
    for (const auto& failure : failures) logger.info("Not copied: {}: {}", failure.item, failure.reason);
    for (const auto& part : partial) logger.info("Copied in part: {}: {}", part.item, part.reason);
}

}  // namespace gravlin
