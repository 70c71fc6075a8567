/*
 * Plays the relay's half of the conversation without a socket: a datagram goes in, counters and
 * logs are updated, and the answers come back for the caller to send. A HELLO has to bind the
 * relay before any sample or keepalive can pass its tag check, because the session key is handed
 * to the reader only while bound. A rebind request ends that state until the next accepted HELLO.
 */
#include "tools/fake_relay/relay_script.h"

namespace quorvel::fake_relay {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The length check comes first, so the loop can't read past the token. Each pair makes one byte:
// "a0" gives 10 * 16 + 0 = 160.
std::optional<Key> LinkKeyFromToken(std::string_view token) {
  Key key{};
  if (token.size() != 2 * key.size()) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = HexDigit(token[2 * i]);
    const int low = HexDigit(token[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

ScriptedRelay::ScriptedRelay(RelayScriptOptions options) : options_(options) {
  if (options_.session_key == Key{}) {
    for (std::size_t i = 0; i < options_.session_key.size(); ++i) {
      // Byte i is 0xa0 + i, so the 32 bytes run from 0xa0 to 0xbf and stay the same from run to
      // run.
      options_.session_key[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
  }
}

std::vector<std::vector<std::uint8_t>> ScriptedRelay::Receive(std::span<const std::uint8_t> datagram) {
  std::vector<std::vector<std::uint8_t>> answers;
  const std::optional<ClientDatagram> d = ReadClientDatagram(datagram, bound_ ? &options_.session_key : nullptr);
  if (!d) {
    ++unknown;
    return answers;
  }
  switch (d->type) {
    case 1:
      ++hellos;
      // Recorded before any check, so refused and unanswered HELLOs show up here too.
      link_key = d->link_key;
      hello_nonces.push_back(d->nonce);
      if (options_.expected_link_key && *options_.expected_link_key != d->link_key) {
        ++refused_hellos;
        break;
      }
      if (!options_.answer_hello) break;
      bound_ = true;
      // Bound goes first because it carries the session key under which the jump tuning that
      // follows is tagged.
      answers.push_back(RelayBytes::Bound(options_.relay_id, options_.session_key, options_.tick_rate));
      if (options_.send_jump_tuning) {
        answers.push_back(RelayBytes::JumpTuning(options_.relay_id, options_.jump_tuning, options_.session_key));
      }
      break;
    case 3:
      ++samples;
      // A rejected sample has already been counted in `samples`, but it is not logged, gets no
      // answer and leaves `last_sequence` alone.
      if (!d->tag_ok || d->relay_id != options_.relay_id) {
        ++bad_tags;
        break;
      }
      last_sequence = d->sequence;
      sample_log.push_back(*d);
      // With a setting of 3, a valid third sample gets a Rebind in place of its Ack. Later samples
      // then fail their tags until a HELLO binds again.
      if (options_.rebind_after_samples != 0 && static_cast<std::uint32_t>(samples) == options_.rebind_after_samples) {
        bound_ = false;
        answers.push_back(RelayBytes::Rebind(options_.relay_id, d->sequence));
      } else if (options_.ack_samples) {
        answers.push_back(RelayBytes::Ack(options_.relay_id, d->sequence));
      }
      break;
    case 9:
      ++keepalives;
      if (!d->tag_ok || d->relay_id != options_.relay_id) ++bad_tags;
      break;
    default:
      ++unknown;
      break;
  }
  return answers;
}

// Only builds the bytes; sending them is up to the caller. The sequence is that of the last
// accepted sample, or 0 before the first.
std::vector<std::uint8_t> ScriptedRelay::SleepState(std::uint32_t entity_id, std::uint32_t generation, bool sleeping) {
  return RelayBytes::Sleep(options_.relay_id, last_sequence, entity_id, generation, sleeping);
}

}  // namespace quorvel::fake_relay
