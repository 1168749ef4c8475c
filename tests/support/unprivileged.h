#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pgm::test {

// Permission bits do not stop root, and CI may run the tests as root. A test of what the bits
// refuse runs its body in a child process that holds no privilege over files: a child of root
// first becomes the user and group nobody (65534); any other user's child stays that user. The
// body's text comes back; nullopt when the child could not drop its privileges or did not end
// normally. The body runs in a forked copy of the test: it must not use gtest's assertions.
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body);

// Hands `folder` and everything in it to the user that RunUnprivileged runs as, so the child
// meets them as an operator meets the files of their own folder.
void GiveToUnprivileged(const std::filesystem::path& folder);

}  // namespace pgm::test

namespace pgm::test {

// For a test that must meet a permission refusal as an operator does: run as root, it runs itself
// again (this binary, this test alone) as nobody and returns that run's exit status; run as any
// other user, nothing (the caller goes on with its body). The rerun's output is the test's.
std::optional<int> RerunThisTestUnprivileged();

}  // namespace pgm::test
