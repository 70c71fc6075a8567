/*
 * Covers the diagnostic widgets from feed to screen. Console commands show or hide three kinds of
 * widget: a group of net graphs, two histograms and a key graph. Net events and packets collect in
 * time windows, and Update turns them into graph samples and histogram values once a frame.
 * Pointer and key events then move or change the widget under the pointer, and DrawWidget paints
 * the visible ones by a running number. The last part checks that the layers upload a canvas only
 * when its pixels have changed.
 */
#include "frontend/diagnostic_widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/command_dialogue.h"
#include "frontend/diagnostic_layers.h"
#include "tests/support/recording_backend.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/ui_assets.h"

namespace quorvel::client::ui {
namespace {

// Registers the widgets on a real console, so Run reaches them by the same commands that a user
// types.
class DiagnosticWidgetsTest : public ::testing::Test {
 protected:
  DiagnosticWidgetsTest() { widgets_.Register(console_); }

  std::string Run(const std::string& line) { return console_.ExecuteCommandLine(line); }

  // Times are in milliseconds here, while the graph samples built from them are in seconds. The
  // fields that a kind does not use stay zero.
  static net::DiagnosticEvent Event(std::uint32_t kind, std::uint64_t time, std::uint64_t bytes = 0,
                                    std::uint32_t opcode = 0, float value = 0.0f) {
    net::DiagnosticEvent e;
    e.kind = kind;
    e.time_ms = time;
    e.byte_count = bytes;
    e.opcode = opcode;
    e.value = value;
    return e;
  }

  // Reads the newest sample of a line; the line must hold at least one, since back() on an empty
  // container is undefined.
  static float LastValue(const TimeGraph& g, std::size_t line) { return g.Lines()[line].samples.back().value; }

  CommandDialogue console_;
  DiagnosticWidgets widgets_;
};

// Mouse buttons arrive as key events with a name, so one helper serves both. The position matters,
// because it decides which widget receives the event.
UiEvent Button(const std::string& name, bool down, std::int32_t x, std::int32_t y, bool repeat = false) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key_name = name;
  e.down = down;
  e.repeat = repeat;
  e.x = x;
  e.y = y;
  return e;
}

TEST_F(DiagnosticWidgetsTest, ConsoleCommandsShowAndHideTheWidgets) {
  using Order = std::vector<std::int32_t>;
  EXPECT_EQ(Run("peek"), "peek: histo, net, keygraph");
  EXPECT_EQ(Run("peek NET"), "Huh? peek: histo, net, keygraph");
  EXPECT_EQ(Run("peek net extra"), "Too many arguments. Usage: peek [net|histo|keygraph]");
  EXPECT_EQ(widgets_.Order(), Order{});
  EXPECT_EQ(widgets_.VisibleWidgetCount(), 0u);

  EXPECT_EQ(Run("peek net"), "peek: net graph toggled ");
  EXPECT_EQ(widgets_.VisibleWidgetCount(), 2u);
  EXPECT_EQ(Run("peek histo"), "peek: net histogram toggled ");
  // The order lists widget ids as they were shown: 0 is the net group, 1 and 2 are the histograms,
  // 3 is the key graph. The visible count differs from its length because the net group counts
  // once per graph it shows, two at the start.
  EXPECT_EQ(widgets_.Order(), (Order{0, 1, 2}));
  EXPECT_EQ(widgets_.VisibleWidgetCount(), 4u);
  EXPECT_EQ(Run("keygraph"), "");
  EXPECT_EQ(widgets_.Order(), (Order{0, 1, 2, 3}));
  // "keygraph" and "peek keygraph" toggle the same widget, so this second command hides it again.
  EXPECT_EQ(Run("peek keygraph"), "peek: toggle keygraph");
  EXPECT_EQ(Run("peek histo"), "peek: net histogram toggled ");
  EXPECT_EQ(widgets_.Order(), (Order{0}));
  EXPECT_TRUE(widgets_.GraphVisible());

  // Hidden histograms keep collecting.
  widgets_.OnNetEvent(Event(net::kDiagnosticMessageReceived, 1000, 100, 14));
  widgets_.Update(1000, 0.0f, 0.0f);
  EXPECT_EQ(widgets_.CountHistogram().Values()[14], 1.0);
  EXPECT_EQ(widgets_.SizeHistogram().Values()[14], 140.0);
  // The command names are already taken on this console, so a second registration is refused as a
  // duplicate.
  EXPECT_THROW(widgets_.Register(console_), std::invalid_argument);
}

TEST_F(DiagnosticWidgetsTest, FeedsGiveRatesOverHalfASecondToFiveSeconds) {
  // Nothing is kept before the net group is first shown.
  widgets_.OnNetEvent(Event(net::kDiagnosticBytesReceived, 100, 50));
  net::Packet updates;
  updates.opcode = 14;
  net::Update batch;
  batch.updates.resize(3);
  batch.updates[0].entity_id = 7;  // the own vehicle
  batch.updates[0].component_mask = 2;
  batch.updates[1].entity_id = 8;
  batch.updates[1].component_mask = 3;  // carries its description
  batch.updates[2].entity_id = 9;
  batch.updates[2].component_mask = 2;
  updates.message = batch;
  // Takes the packet, the id of the own vehicle and the time. The same packet is counted again
  // later at the same time, so if this call were kept, the update rates below would come out
  // doubled.
  widgets_.CountPacket(updates, 7, 5000);
  EXPECT_EQ(widgets_.Window(kBytesReceivedWindow).Size(), 0u);
  EXPECT_EQ(widgets_.Window(kUpdateMessageWindow).Size(), 0u);

  Run("peek net");
  widgets_.Update(50, 0.0f, 0.0f);
  // 50 bytes every 100 ms from 100 to 5000 ms, 20 sent bytes every 500 ms, an input every 100 ms.
  for (std::uint64_t t = 100; t <= 5000; t += 100) {
    widgets_.OnNetEvent(Event(net::kDiagnosticBytesReceived, t, 50));
    widgets_.OnNetEvent(Event(net::kDiagnosticInputSent, t));
    if (t % 500 == 0) widgets_.OnNetEvent(Event(net::kDiagnosticBytesSent, t, 20));
  }
  widgets_.OnNetEvent(Event(net::kDiagnosticRoundTrip, 4000, 0, 0, 87.5f));
  widgets_.CountPacket(updates, 7, 5000);
  net::Packet other;
  other.opcode = 22;
  other.message = quorvel::server::protocol::WorldStatsMessage{};
  widgets_.CountPacket(other, 7, 5000);
  widgets_.AddSample(0.75f, 4500);
  widgets_.Update(5000, 0.0f, 0.0f);

  const auto& g = widgets_.NetGraphs().graphs;
  // Received: 6 events in the last 0.5 s, 11 in 1 s, 21 in 2 s, 31 in 3 s, all 50 in 5 s.
  const std::vector<float> received = {600.0f, 550.0f, 525.0f, 1550.0f / 3.0f, 500.0f};
  for (std::size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(LastValue(g[0], i), received[i]);
  }
  // Sent: 4500 and 5000 in the last 0.5 s, ten in 5 s.
  EXPECT_FLOAT_EQ(LastValue(g[1], 0), 80.0f);
  EXPECT_FLOAT_EQ(LastValue(g[1], 1), 40.0f);
  EXPECT_FLOAT_EQ(LastValue(g[3], 0), 12.0f);
  EXPECT_FLOAT_EQ(LastValue(g[3], 1), 10.0f);
  // One update message: one new entity, one own, two others.
  EXPECT_FLOAT_EQ(LastValue(g[4], 0), 2.0f);
  EXPECT_FLOAT_EQ(LastValue(g[4], 1), 2.0f);
  EXPECT_FLOAT_EQ(LastValue(g[4], 2), 4.0f);
  EXPECT_FLOAT_EQ(LastValue(g[4], 3), 2.0f);
  ASSERT_EQ(g[2].Lines()[0].samples.size(), 1u);
  // A round trip is plotted once, at the time of its own event (4000 ms), and not at the frame
  // time of 5000 ms.
  EXPECT_FLOAT_EQ(g[2].Lines()[0].samples[0].time, 4.0f);
  EXPECT_FLOAT_EQ(LastValue(g[2], 0), 87.5f);
  EXPECT_FLOAT_EQ(LastValue(g[5], 0), 0.75f);
  EXPECT_FLOAT_EQ(g[0].LastTime(), 5.0f);
  // The key graph has not been shown yet, so the two updates so far left it empty.
  EXPECT_TRUE(widgets_.KeyGraphs().graphs[0].Lines()[0].samples.empty());

  // The histograms and the key graph collecting too, and a drag held with the modifier.
  Run("peek histo");
  Run("keygraph");
  widgets_.OnNetEvent(Event(net::kDiagnosticMessageReceived, 5050, 100, 14));
  widgets_.Update(5050, 0.5f, 0.25f);
  const TimeGraph& keys = widgets_.KeyGraphs().graphs[0];
  // Asserted rather than expected: the checks after the connect prove something only if there is a
  // sample, a histogram value and a drag to clear.
  ASSERT_EQ(keys.Lines()[0].samples.size(), 1u);
  ASSERT_EQ(widgets_.CountHistogram().Values()[14], 1.0);
  ASSERT_EQ(widgets_.SizeHistogram().Values()[14], 140.0);
  ASSERT_TRUE(widgets_.HandleInput(Button("mouse3", true, 10, 100), true));
  ASSERT_TRUE(widgets_.HandleInput(Button("mouse1", true, 10, 100), true));
  ASSERT_TRUE(widgets_.IsDragging());

  // A connect empties everything; the next frame's averages start from zero.
  widgets_.OnNetEvent(Event(net::kDiagnosticConnect, 5100));
  EXPECT_TRUE(g[0].Lines()[0].samples.empty());
  EXPECT_TRUE(g[5].Lines()[0].samples.empty());
  EXPECT_TRUE(keys.Lines()[0].samples.empty());
  for (const HistogramPanel* h : {&widgets_.CountHistogram(), &widgets_.SizeHistogram()}) {
    EXPECT_EQ(h->Values()[14], 0.0);
    // The stored buckets must be emptied along with the displayed values, or the next Update would
    // bring the old numbers back.
    EXPECT_EQ(h->Buckets()[14].Size(), 0u);
  }
  EXPECT_EQ(widgets_.Dragged(), -1);
  EXPECT_FALSE(widgets_.ModifierHeld());
  widgets_.Update(5200, 0.0f, 0.0f);
  // At 5200 the half-second window reaches back to 4700 and would still include the events up to
  // 5000, so zeros here show that the windows were emptied too and not just the graphs.
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(LastValue(g[0], i), 0.0f);
  EXPECT_EQ(g[0].Lines()[0].samples.size(), 1u);
  EXPECT_EQ(keys.Lines()[0].samples.size(), 1u);
  EXPECT_EQ(widgets_.CountHistogram().Values()[14], 0.0);
}

TEST_F(DiagnosticWidgetsTest, KeyGraphPlotsRawZeroAndSig) {
  widgets_.Update(1000, 0.5f, 0.25f);
  Run("keygraph");
  widgets_.Update(2000, 0.5f, 0.25f);
  const TimeGraph& g = widgets_.KeyGraphs().graphs[0];
  // The update at 1000 ran while the graph was hidden and left nothing; only the one at 2000 is
  // plotted. Its two inputs go to the first and third lines, with a constant zero between them.
  ASSERT_EQ(g.Lines()[0].samples.size(), 1u);
  EXPECT_EQ(LastValue(g, 0), 0.5f);
  EXPECT_EQ(LastValue(g, 1), 0.0f);
  EXPECT_EQ(LastValue(g, 2), 0.25f);
  EXPECT_EQ(g.Window(), 10.0f);
}

UiEvent MoveTo(std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kPointerMove;
  e.x = x;
  e.y = y;
  return e;
}

TEST_F(DiagnosticWidgetsTest, DragAndModifierScript) {
  EXPECT_FALSE(widgets_.HandleInput(Button("mouse1", true, 10, 100), true));  // nothing shown
  Run("peek histo");
  struct Step {
    const char* name;
    UiEvent event;
    bool enabled;
    bool used;
  };
  UiEvent focus_lost;
  focus_lost.kind = UiEventKind::kFocus;
  focus_lost.x = 30;
  focus_lost.y = 110;
  // The steps share one state, so their order matters. The grab at (10, 100) and the move to (30,
  // 110) shift the count histogram by 20 and 10. The repeated "p" is used up but must not toggle,
  // as the real press after it would then undo the pause. Focus loss ends the second drag without
  // applying its own position, so the later move changes nothing.
  const std::vector<Step> steps = {
      {"grab the count histogram", Button("mouse1", true, 10, 100), true, true},
      {"drag it", MoveTo(30, 110), true, true},
      {"let go", Button("mouse1", false, 30, 110), true, true},
      {"a second release is not a drag", Button("mouse1", false, 30, 110), true, false},
      {"moving without a drag", MoveTo(40, 120), true, false},
      {"keys need the modifier", Button("p", true, 40, 200), true, false},
      {"a release without the modifier", Button("p", false, 40, 200), true, false},
      {"hold mouse3", Button("mouse3", true, 40, 200), true, true},
      {"a repeat with the modifier", Button("p", true, 40, 200, true), true, true},
      {"pause the size histogram", Button("p", true, 40, 200), true, true},
      {"nothing under the pointer", Button("p", true, 600, 470), true, false},
      {"grab again", Button("mouse1", true, 40, 120), true, true},
      {"focus loss ends the drag", focus_lost, true, false},
      {"no longer dragging", MoveTo(60, 150), true, false},
      {"not enabled", Button("mouse3", true, 60, 150), false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(widgets_.HandleInput(s.event, s.enabled), s.used);
  }
  // Started at (0, 64) and moved once by (20, 10); the second grab left no trace.
  EXPECT_EQ(widgets_.CountHistogram().rect, (UiRect{20, 74, 570, 174}));
  EXPECT_EQ(widgets_.SizeHistogram().rect, (UiRect{0, 164, 550, 264}));
  EXPECT_TRUE(widgets_.SizeHistogram().paused);
  EXPECT_FALSE(widgets_.CountHistogram().paused);
  EXPECT_FALSE(widgets_.ModifierHeld());
  EXPECT_EQ(widgets_.Dragged(), -1);

  // The last drawn widget is hit first where two overlap.
  widgets_.HandleInput(Button("mouse3", true, 100, 170), true);
  EXPECT_TRUE(widgets_.HandleInput(Button("i", true, 100, 170), true));
  EXPECT_TRUE(widgets_.SizeHistogram().minimised);
  EXPECT_FALSE(widgets_.CountHistogram().minimised);
  for (int i = 0; i < 199; ++i) widgets_.HandleInput(Button("page_up", true, 100, 100), true);
  EXPECT_EQ(widgets_.CountHistogram().scale, 100.0f);
  // The top stays at 74 and the height of 100 is multiplied by the scale of 100. The pointer at y
  // 100 lies only in the count histogram, so the other one does not take the key.
  EXPECT_EQ(widgets_.CountHistogram().rect.y1, 74 + 10000);
  // Cancelling also lets go of the modifier, which is still held from the press above.
  widgets_.CancelDrag();
  EXPECT_FALSE(widgets_.ModifierHeld());
}

TEST_F(DiagnosticWidgetsTest, GroupsAreDraggedAndKeyedAsAWhole) {
  Run("peek net");
  EXPECT_TRUE(widgets_.HandleInput(Button("mouse1", true, 5, 5), true));
  EXPECT_TRUE(widgets_.IsDragging());
  EXPECT_TRUE(widgets_.HandleInput(MoveTo(15, 25), true));
  EXPECT_TRUE(widgets_.HandleInput(Button("mouse1", false, 15, 25), true));
  // The pointer grabbed the first graph, but the second one moves as well: (0, 80) plus the shift
  // of (10, 20) gives (10, 100).
  EXPECT_EQ(widgets_.NetGraphs().graphs[1].rect, (UiRect{10, 100, 560, 180}));
  // Shows one more graph of the group and needs no modifier, unlike "z" below, which is ignored
  // until mouse3 is held.
  EXPECT_TRUE(widgets_.HandleInput(Button("num_plus", true, 20, 30), true));
  EXPECT_EQ(widgets_.VisibleWidgetCount(), 3u);
  EXPECT_FALSE(widgets_.HandleInput(Button("num_plus", true, 20, 300), true));  // below the group
  EXPECT_FALSE(widgets_.HandleInput(Button("z", true, 20, 30), true));
  widgets_.HandleInput(Button("mouse3", true, 20, 30), true);
  EXPECT_TRUE(widgets_.HandleInput(Button("z", true, 20, 30), true));
  // Showing and dragging concern the whole group, but "z" changes only the graph under the
  // pointer.
  EXPECT_TRUE(widgets_.NetGraphs().graphs[0].show_zero);
  EXPECT_FALSE(widgets_.NetGraphs().graphs[1].show_zero);
}

TEST_F(DiagnosticWidgetsTest, DrawWidgetWalksTheOrder) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiCanvas canvas(assets.Palette(), 640, 480, true);
  Run("peek histo");
  Run("peek net");  // order: histograms, then the two net graphs
  ASSERT_EQ(widgets_.VisibleWidgetCount(), 4u);
  const auto covered = [&](std::int32_t x, std::int32_t y) {
    // Coverage has one entry per pixel, row after row, so (300, 40) is entry 40 * 640 + 300 =
    // 25900.
    return canvas.Coverage()[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] != 0;
  };
  struct Case {
    std::uint32_t n;
    bool top;     // (300, 40): net graph 0
    bool hist;    // (300, 70) to (300, 162): count histogram
    bool size;    // (300, 220): size histogram
    bool second;  // (300, 120) and not (300, 40): net graph 1
  };
  // The number runs across all visible widgets in drawing order: 0 and 1 are the histograms, 2 and
  // 3 the net graphs. Number 4 is one past the end and must draw nothing.
  for (const Case& c : std::vector<Case>{{0, false, true, false, false},
                                         {1, false, false, true, false},
                                         {2, true, false, false, false},
                                         {3, false, false, false, true},
                                         {4, false, false, false, false}}) {
    SCOPED_TRACE(c.n);
    canvas.Clear(0);
    widgets_.DrawWidget(c.n, canvas, assets);
    EXPECT_EQ(covered(300, 40), c.top);
    // The histogram spans y 64 to 164 and the first net graph 0 to 80, so both cover y 70. The
    // points at 162 and 40 tell them apart; the second net graph is separated below in the same
    // way.
    EXPECT_EQ(covered(300, 70) && covered(300, 162) && !covered(300, 40), c.hist);
    EXPECT_EQ(covered(300, 220), c.size);
    EXPECT_EQ(covered(300, 140) && !covered(300, 40) && !covered(300, 70), c.second);
  }
}

TEST(DiagnosticWidgetColoursTest, NetGraphLinesUseTheirPaletteIndices) {
  const DiagnosticWidgets widgets;
  // One row per graph in group order and one entry per line. The first row has the five averages,
  // from half a second to five seconds.
  const std::vector<std::vector<int>> expected = {{193, 218, 179, 245, 140}, {193, 140}, {74}, {193, 140},
                                                  {194, 139, 72, 1},         {167}};
  const auto& graphs = widgets.NetGraphs().graphs;
  ASSERT_EQ(graphs.size(), expected.size());
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    SCOPED_TRACE(g);
    ASSERT_EQ(graphs[g].Lines().size(), expected[g].size());
    for (std::size_t l = 0; l < expected[g].size(); ++l) EXPECT_EQ(graphs[g].Lines()[l].colour, expected[g][l]);
    EXPECT_EQ(graphs[g].Window(), 20.0f);
  }
  EXPECT_EQ(graphs[1].Lines()[1].name, "5 sec ave");
  const auto& key = widgets.KeyGraphs().graphs[0].Lines();
  EXPECT_EQ(key[0].colour, 1);
  EXPECT_EQ(key[1].colour, 230);
  EXPECT_EQ(key[2].colour, 72);
  // All six graphs exist from the start, but just two are shown until more are asked for.
  EXPECT_EQ(widgets.NetGraphs().ShownCount(), 2u);
  EXPECT_EQ(widgets.NetGraphs().graphs[1].rect, (UiRect{0, 80, 550, 160}));
}

}  // namespace
}  // namespace quorvel::client::ui

namespace quorvel::client::ui {
namespace {

TEST(DiagnosticLayersTest, OnlyChangedWidgetsAreUploaded) {
  osk::renderer::testing::RecordingBackend backend;
  backend.Initialize(640, 480);
  UiPresenter presenter(backend, UiPresenter::kDefaultFirstTexture);
  DiagnosticLayers layers;
  UiCanvas first(testing::SampleUiPalette(), 640, 480, true);
  UiCanvas second(testing::SampleUiPalette(), 640, 480, true);
  first.Clear(0);
  second.Clear(0);
  first.FillRect({0, 0, 10, 10}, 5);
  second.FillRect({20, 20, 30, 30}, 6);
  // Returns the textures uploaded since the last call and empties the log, so each check sees only
  // the frame just presented.
  const auto uploads = [&] {
    std::vector<osk::renderer::TextureId> ids;
    for (const auto& call : backend.Calls()) {
      if (call.operation == "UpdateImage") ids.push_back(call.texture);
    }
    backend.ClearCalls();
    return ids;
  };
  using Ids = std::vector<osk::renderer::TextureId>;
  layers.Present(presenter, first, 0);
  layers.Present(presenter, second, 1);
  // Each layer number has its own texture, counted up from the first; both are new here, so both
  // are uploaded.
  EXPECT_EQ(uploads(), (Ids{DiagnosticLayers::kFirstTexture, DiagnosticLayers::kFirstTexture + 1}));
  layers.Present(presenter, first, 0);
  layers.Present(presenter, second, 1);
  EXPECT_EQ(uploads(), Ids{});
  // One changed pixel is enough to upload the second canvas again, while the untouched first one
  // must stay out of the list.
  second.PutPixel(25, 40, 7);
  layers.Present(presenter, first, 0);
  layers.Present(presenter, second, 1);
  EXPECT_EQ(uploads(), Ids{DiagnosticLayers::kFirstTexture + 1});
  // Both layers are still drawn every frame.
  layers.Present(presenter, first, 0);
  std::size_t draws = 0;
  // Adds one for each draw call. The log was emptied by uploads(), so only the single Present
  // above is counted, and it draws although its canvas has not changed.
  for (const auto& call : backend.Calls()) draws += call.operation == "Draw";
  EXPECT_EQ(draws, 1u);
}

}  // namespace
}  // namespace quorvel::client::ui
