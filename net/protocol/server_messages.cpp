/*
 * Estimates how much heap memory a decoded server message holds. HeapBytes visits the variant with
 * HeapCounter, whose overloads add up the strings, vectors and boxed records of a message type
 * through the Heap helpers. Sizes go by capacity, not length, because capacity is what stays
 * allocated.
 */
#include "net/protocol/server_messages.h"

namespace quorvel::server::protocol {
namespace {

// A short string kept in its inline buffer still reports a capacity, so the total errs upward.
std::size_t Heap(const std::string& text) { return text.capacity(); }
// Declared ahead of the vector template, whose call on its elements must be able to find them.
std::size_t Heap(const StreamGroup& group);
std::size_t Heap(const RankingRow& row);

template <typename T>
std::size_t Heap(const std::vector<T>& items) {
  std::size_t bytes = items.capacity() * sizeof(T);
  // Element types listed here own memory themselves, which is added to the slots. A new element
  // type that holds strings or vectors must join the list, or its contents go uncounted.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, StreamGroup> || std::is_same_v<T, RankingRow>) {
    for (const T& item : items) bytes += Heap(item);
  }
  return bytes;
}

std::size_t Heap(const StreamGroup& group) { return Heap(group.opcodes); }
std::size_t Heap(const RankingRow& row) { return Heap(row.name) + Heap(row.label); }

// Every curve of a session holds at most 128 floats; two tunings carry 13 each.
constexpr std::size_t kSessionCurveBytes = sizeof(float) * 2 * 13 * 128;

struct HeapCounter {
  std::size_t operator()(const HelloMessage& m) const { return Heap(m.link_token) + Heap(m.addresses); }
  std::size_t operator()(const StreamGroupsMessage& m) const { return Heap(m.groups) + Heap(m.routes); }
  std::size_t operator()(const WorldStatsMessage& m) const { return Heap(m.map_name); }
  std::size_t operator()(const AddToRosterMessage& m) const { return Heap(m.name) + Heap(m.second_text); }
  std::size_t operator()(const client::net::Update& m) const { return Heap(m.updates); }
  std::size_t operator()(const DeleteObjectMessage& m) const { return Heap(m.objects); }
  std::size_t operator()(const HideObjectMessage& m) const { return Heap(m.entity_ids); }
  std::size_t operator()(const CommMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const MotdMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const ReincarnateMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const TeamInfoMessage& m) const {
    std::size_t bytes = 0;
    for (const TeamRecord& team : m.teams) {
      for (const std::string& text : team.texts) bytes += Heap(text);
    }
    return bytes;
  }
  std::size_t operator()(const ShipStatusMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const TransientArrayMessage& m) const { return Heap(m.objects); }
  std::size_t operator()(const HudMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const LoadStatusMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const SessionEndMessage& m) const { return Heap(m.text); }
  std::size_t operator()(const StringValueMessage& m) const { return Heap(m.bytes); }
  std::size_t operator()(const SpaceMapUpdateMessage& m) const { return Heap(m.pairs); }
  std::size_t operator()(const WarpStatusMessage& m) const { return Heap(m.cells); }
  std::size_t operator()(const BeaconStatusMessage& m) const {
    return Heap(m.title) + Heap(m.comment) + Heap(m.author);
  }
  // A box keeps its record on the heap, so the record's own size counts as well as its lists.
  std::size_t operator()(const Boxed<BehaviorMessage>& m) const {
    std::size_t bytes = sizeof(BehaviorMessage);
    for (const BehaviorItemList& list : m->item_lists) bytes += Heap(list.items);
    return bytes;
  }
  std::size_t operator()(const Boxed<TranslationMessage>&) const { return sizeof(TranslationMessage); }
  std::size_t operator()(const RankingTableMessage& m) const { return Heap(m.rows); }
  std::size_t operator()(const Boxed<PhysicsSessionSettings>& m) const {
    // The curves are charged at their upper limit, 4 * 2 * 13 * 128 = 13312 bytes, instead of
    // being walked one by one.
    return sizeof(PhysicsSessionSettings) + Heap(m->vehicle_defaults.physics_version) +
           Heap(m->vehicle_defaults.configuration) + kSessionCurveBytes;
  }
  std::size_t operator()(const RawMessage& m) const { return Heap(m.bytes); }
  // Records of fixed size hold nothing outside the Packet.
  template <typename T>
  std::size_t operator()(const T&) const {
    return 0;
  }
};

}  // namespace

std::size_t HeapBytes(const ServerMessage& message) { return std::visit(HeapCounter{}, message); }

}  // namespace quorvel::server::protocol
