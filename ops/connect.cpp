// The requests that open a box for a run: discovery, the three handshakes and the set-up.
#include "ops/connect.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "common/crc16.h"
#include "common/hex_format.h"
#include "link/box_protocol.h"
#include "link/discovery_result.h"
#include "ops/link_lines.h"

namespace pgm::ops {
namespace {

constexpr std::uint32_t kHandshake = protocol::CommandWord(protocol::op::kHandshake);
constexpr std::uint32_t kSetup = protocol::CommandWord(protocol::op::kSetup);

// Said as soon as a box is found: what the console waits for, and how long at most.
std::string WaitLine(std::chrono::milliseconds limit) {
  std::string line = "Handshake: waiting for the box to answer";
  if (limit != ReplyWaiter::kNoLimit) {
    line += " (up to " + SecondsText(limit) + " s)";
  }
  return line + "...";
}

// CRC over the report's first bytes (report ID, command word, challenge), with `key` behind them.
std::uint16_t KeyedCrc(ReportBytes& report, const std::array<std::uint8_t, 8>& key) {
  std::copy(key.begin(), key.end(), report.begin() + protocol::kHandshakeKeyAt);
  return Crc16Bytes(report.data(), protocol::kHandshakeCrcBytes);
}

}  // namespace

Connection Connect(Context& context, const LinkKeys& keys, SerialSource& challenges,
                   WaitNotice notice) {
  ProgrammerLink& link = context.link;
  Events& events = context.events;
  if (const DiscoveryResult found = link.FindProgrammer(); !found.found()) {
    link.state().deviceOpen = 0;
    events.AppendLine(Area::Info, "Remove a programmer!");
    // Why no box was taken: every one held by another program, or one that cannot be opened.
    for (const std::string& line : PassedOverLines(found)) {
      events.AppendLine(Area::Info, line);
    }
    return {};
  }
  events.AppendLine(Area::Info, "Find a programmer! ");
  if (notice == WaitNotice::Tell) {
    events.AppendLine(Area::Info, WaitLine(link.replyLimit()));
  }
  link.state().deviceOpen = 1;
  Connection connection;
  // All three in order, each failing one with its own line; but a box that let the first go
  // unanswered would only keep the window waiting out the other two as well.
  bool passed = true;
  for (int challenge = 1; challenge <= 3; ++challenge) {
    // The time-stamp generator always gives one.
    const std::uint32_t drawn = challenges.NextSerialNumber().value_or(0);
    const HandshakeResult result = Handshake(context, keys, challenge, drawn, connection);
    passed = result == HandshakeResult::Passed && passed;
    if (result == HandshakeResult::NoReply) {
      break;
    }
  }
  if (passed) {
    connection.result = ConnectionResult::Connected;
    return connection;
  }
  events.AppendLine(Area::Info, "Connect error! ");
  link.state().deviceOpen = 0;
  connection.result = ConnectionResult::HandshakeFailed;
  return connection;
}

HandshakeResult Handshake(Context& context, const LinkKeys& keys, int challenge,
                          std::uint32_t drawn, Connection& connection) {
  ReportBytes report{};
  WriteLe32(&report[1], kHandshake);
  const std::uint16_t offset =
      keys.challengeOffsets[static_cast<std::size_t>(std::clamp(challenge, 1, 3) - 1)];
  WriteLe32(&report[protocol::kHandshakeChallengeAt], drawn + offset);
  const std::uint16_t tag = KeyedCrc(report, keys.hostKey);
  const std::uint16_t expected = KeyedCrc(report, keys.deviceKey);
  const auto key = report.begin() + protocol::kHandshakeKeyAt;
  std::fill(key, report.begin() + protocol::kHandshakeCrcBytes, 0);
  key[0] = static_cast<std::uint8_t>(tag >> 8);
  key[1] = static_cast<std::uint8_t>(tag & 0xFF);

  const ProgrammerReport request = ProgrammerReport::Unpack(report.data());
  if (!context.link.RunRequestCycle(request.commandWord, request.paramWords).written()) {
    return HandshakeResult::NotWritten;
  }
  if (context.link.lastWaitEnd() != WaitEnd::Replied) {
    return HandshakeResult::NoReply;
  }
  const LinkState& link = context.link.state();
  if (link.replyCommand != kHandshake) {
    return HandshakeResult::EchoMismatch;
  }
  Events& events = context.events;
  if ((~link.replyWords[protocol::kHandshakeProofWord] & 0xFFFFU) != expected) {
    events.AppendLine(Area::Info, "Connect fail,crc error!");
    return HandshakeResult::ProofMismatch;
  }
  if (challenge != 3) {
    return HandshakeResult::Passed;
  }
  events.AppendLine(Area::Info,
                    "Connect pass: " + Hex8(link.replyWords[protocol::kHandshakeFirmwareWord]) +
                        " - " + Hex4(link.replyWords[protocol::kHandshakeIdentityWord] & 0xFFFF) +
                        " - " + Hex4(link.replyWords[protocol::kHandshakeHardwareWord] & 0xFFFF));
  switch (link.replyWords[protocol::kHandshakeDefaultPortWord]) {
    case protocol::kDefaultPortMultiWire:
      events.AppendLine(Area::Info, "Default port: STB");
      connection.defaultPort = DefaultPort::MultiWire;
      break;
    case protocol::kDefaultPortSwd:
      events.AppendLine(Area::Info, "Default port: SWD");
      connection.defaultPort = DefaultPort::Swd;
      break;
    default:
      events.AppendLine(Area::Info, "Default port: SWD+STB");
      connection.defaultPort = DefaultPort::Both;
      break;
  }
  connection.programmerId =
      static_cast<std::int32_t>(link.replyWords[protocol::kHandshakeProgrammerIdWord]);
  connection.firmwareVersion = link.replyWords[protocol::kHandshakeFirmwareWord];
  return HandshakeResult::Passed;
}

SetupResult SetUp(Context& context, const Target& target) {
  ParamWords words{};
  words[0] = static_cast<std::uint32_t>(target.port);
  words[1] = static_cast<std::uint32_t>(target.model);  // -1 (nothing selected) goes as it is
  words[2] = target.power ? 1 : 0;
  if (!context.link.RunRequestCycle(kSetup, words).written()) {
    return SetupResult::NotWritten;
  }
  const LinkState& link = context.link.state();
  Events& events = context.events;
  if (link.replyCommand != kSetup) {
    // The words shown are whatever the reply fields hold now, perhaps an earlier reply's.
    events.AppendLine(
        Area::Info, "Setting fail: " + Hex8(link.replyWords[0]) + " - " + Hex8(link.replyWords[1]));
    return SetupResult::EchoMismatch;
  }
  if ((link.replyWords[0] & protocol::kRefusedBit) != 0) {
    events.AppendLine(Area::Info, "Set program port error!");
    return SetupResult::PortRefused;
  }
  if ((link.replyWords[1] & protocol::kRefusedBit) != 0) {
    events.AppendLine(Area::Info, "Set mcu type error!");
    return SetupResult::ModelRefused;
  }
  return SetupResult::Done;
}

}  // namespace pgm::ops
