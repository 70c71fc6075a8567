/*
 * Connects the frame profiler to Direct3D 11 and DXGI. OpenD3d11Profile builds a ProfileTarget
 * from the device and passes it to the profiler; the target carries a ProfileDevice for GPU timing
 * and video memory, plus a description of the machine. For timing, a slot's queries are created
 * first, then its timestamps are issued between BeginDisjoint and EndDisjoint, and the results are
 * polled later. Missing adapter details do not stop the target from being built; they leave fields
 * unset or make memory queries return false.
 */
#include <d3d11.h>
#include <dxgi1_4.h>

#include <array>
#include <string>

#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_profiler.h"
#include "renderer/profile_platform.h"

namespace osk::renderer {
namespace {

// Ample for a DXGI description: 128 UTF-16 units need at most 3 bytes each in UTF-8, 384 in all.
constexpr std::size_t kMaxNameBytes = 512;

// Timestamps are read with DONOTFLUSH and never waited for, so profiling never stalls.
class D3d11ProfileDevice final : public ProfileDevice {
 public:
  D3d11ProfileDevice(ID3D11Device* device, ComRef<IDXGIAdapter3> adapter3)
      : device_(ComRef<ID3D11Device>::Share(device)), adapter3_(std::move(adapter3)) {
    device->GetImmediateContext(context_.put());
  }

  // Must succeed before any other query method is used, since those index the slots without
  // checking. A failure midway leaves the earlier queries in place until they are replaced or the
  // object is destroyed.
  bool CreateQueries(std::uint32_t slot_count) override {
    if (slot_count > kGpuQuerySlotCount) return false;
    D3D11_QUERY_DESC disjoint{D3D11_QUERY_TIMESTAMP_DISJOINT, 0};
    D3D11_QUERY_DESC timestamp{D3D11_QUERY_TIMESTAMP, 0};
    for (std::uint32_t s = 0; s < slot_count; ++s) {
      if (FAILED(device_->CreateQuery(&disjoint, slots_[s].disjoint.put()))) return false;
      for (auto& query : slots_[s].timestamps) {
        if (FAILED(device_->CreateQuery(&timestamp, query.put()))) return false;
      }
    }
    return true;
  }
  void BeginDisjoint(std::uint32_t slot) override { context_->Begin(slots_[slot].disjoint.get()); }
  void EndDisjoint(std::uint32_t slot) override { context_->End(slots_[slot].disjoint.get()); }
  void IssueTimestamp(std::uint32_t slot, std::uint32_t index) override {
    // Timestamp queries have no Begin; End alone asks the GPU to record the time once it reaches
    // this point.
    context_->End(slots_[slot].timestamps[index].get());
  }
  Read ReadDisjoint(std::uint32_t slot, std::uint64_t& frequency, bool& disjoint) override {
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data{};
    const HRESULT result =
        context_->GetData(slots_[slot].disjoint.get(), &data, sizeof data, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    // S_FALSE is a success code, so FAILED does not catch it. Without this test a pending query
    // would be reported as ready with zeros.
    if (result == S_FALSE) return Read::kNotReady;
    if (FAILED(result)) return Read::kFailed;
    // Frequency is in ticks per second: at 25,000,000, a difference of 50,000 ticks is 2 ms. When
    // `disjoint` is true the clock was interrupted or changed, and the slot's timestamps cannot be
    // compared.
    frequency = data.Frequency;
    disjoint = data.Disjoint != FALSE;
    return Read::kReady;
  }
  Read ReadTimestamp(std::uint32_t slot, std::uint32_t index, std::uint64_t& ticks) override {
    UINT64 value = 0;
    const HRESULT result =
        context_->GetData(slots_[slot].timestamps[index].get(), &value, sizeof value, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    if (result == S_FALSE) return Read::kNotReady;
    if (FAILED(result)) return Read::kFailed;
    ticks = value;
    return Read::kReady;
  }
  bool QueryVideoMemory(bool local, VideoMemoryInfo& info) override {
    // The adapter interface is optional: it stays null where the adapter does not offer
    // IDXGIAdapter3.
    if (adapter3_.get() == nullptr) return false;
    DXGI_QUERY_VIDEO_MEMORY_INFO data{};
    if (FAILED(adapter3_->QueryVideoMemoryInfo(
            0, local ? DXGI_MEMORY_SEGMENT_GROUP_LOCAL : DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL, &data))) {
      return false;
    }
    info.usage = data.CurrentUsage;
    info.budget = data.Budget;
    return true;
  }

 private:
  // Each marker has two timestamps, so an index must stay below twice the marker count.
  struct Slot {
    ComRef<ID3D11Query> disjoint;
    std::array<ComRef<ID3D11Query>, 2 * kGpuMarkerCount> timestamps;
  };
  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> context_;
  ComRef<IDXGIAdapter3> adapter3_;
  std::array<Slot, kGpuQuerySlotCount> slots_;
};

// Converts a fixed 128-character DXGI name to UTF-8. The bound keeps the scan inside the array
// even when no terminator is present.
std::string AdapterName(const WCHAR* name) {
  int length = 0;
  while (length < 128 && name[length] != L'\0') ++length;
  // WideCharToMultiByte treats a length of 0 as an error, so an empty name is answered here.
  if (length == 0) return {};
  std::string out(kMaxNameBytes, '\0');
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, name, length, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  // Because the length was passed explicitly, no terminator is written; the string is cut to the
  // bytes produced, or to nothing if conversion failed.
  out.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
  return out;
}

ProfileAdapter FromDescription(const DXGI_ADAPTER_DESC& desc) {
  ProfileAdapter adapter;
  adapter.name = AdapterName(desc.Description);
  adapter.vendor_id = desc.VendorId;
  adapter.device_id = desc.DeviceId;
  adapter.luid_high = desc.AdapterLuid.HighPart;
  adapter.luid_low = desc.AdapterLuid.LowPart;
  adapter.dedicated_bytes = desc.DedicatedVideoMemory;
  adapter.shared_bytes = desc.SharedSystemMemory;
  return adapter;
}

// COM guarantees a stable pointer only for IUnknown, so identity is decided on that interface and
// not on the device pointers. A null device never matches.
bool SameObject(ID3D11Device* a, ID3D11Device* b) {
  if (a == nullptr || b == nullptr) return false;
  ComRef<IUnknown> ua;
  ComRef<IUnknown> ub;
  if (FAILED(a->QueryInterface(IID_PPV_ARGS(ua.put())))) return false;
  if (FAILED(b->QueryInterface(IID_PPV_ARGS(ub.put())))) return false;
  return ua.get() == ub.get();
}

}  // namespace

ProfileTarget MakeD3d11ProfileTarget(ID3D11Device* device, ID3D11Device* presentation_device) {
  ProfileTarget target;
  if (device == nullptr) return target;
  ComRef<IDXGIDevice> dxgi_device;
  ComRef<IDXGIAdapter> adapter;
  ComRef<IDXGIAdapter3> adapter3;
  DXGI_ADAPTER_DESC desc{};
  if (SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(dxgi_device.put()))) &&
      SUCCEEDED(dxgi_device->GetAdapter(adapter.put())) && SUCCEEDED(adapter->GetDesc(&desc))) {
    target.adapter_known = true;
    target.adapter = FromDescription(desc);
  }
  // Tried even when GetDesc failed, because video memory can be queried without a description. A
  // failure here is ignored and leaves adapter3 null.
  if (adapter.get() != nullptr) adapter->QueryInterface(IID_PPV_ARGS(adapter3.put()));
  target.device = std::make_unique<D3d11ProfileDevice>(device, std::move(adapter3));
  target.processor = ReadProcessorName();
  target.ac_power = ReadAcPower();
  target.shared_presentation_device = SameObject(device, presentation_device);

  ComRef<IDXGIFactory1> factory;
  if (target.adapter_known && SUCCEEDED(adapter->GetParent(IID_PPV_ARGS(factory.put())))) {
    for (UINT index = 0;; ++index) {
      ComRef<IDXGIAdapter1> other;
      // Enumeration reports an error once the index passes the last adapter, which ends the loop.
      // An adapter whose description cannot be read is skipped instead.
      if (FAILED(factory->EnumAdapters1(index, other.put()))) break;
      DXGI_ADAPTER_DESC1 other_desc{};
      if (FAILED(other->GetDesc1(&other_desc))) continue;
      DXGI_ADAPTER_DESC plain{};
      // FromDescription takes the older structure, so the fields it reads are copied across; the
      // others stay zero.
      std::copy(std::begin(other_desc.Description), std::end(other_desc.Description), std::begin(plain.Description));
      plain.VendorId = other_desc.VendorId;
      plain.DeviceId = other_desc.DeviceId;
      plain.AdapterLuid = other_desc.AdapterLuid;
      plain.DedicatedVideoMemory = other_desc.DedicatedVideoMemory;
      plain.SharedSystemMemory = other_desc.SharedSystemMemory;
      ProfileAdapter entry = FromDescription(plain);
      // The LUID tells apart two identical cards, whose vendor and device ids would be equal.
      entry.selected = other_desc.AdapterLuid.LowPart == desc.AdapterLuid.LowPart &&
                       other_desc.AdapterLuid.HighPart == desc.AdapterLuid.HighPart;
      entry.software = (other_desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
      target.adapters.push_back(std::move(entry));
    }
  }
  return target;
}

bool OpenD3d11Profile(FrameProfiler& profiler, const std::filesystem::path& path, ID3D11Device* device,
                      ID3D11Device* presentation_device, const ProfileOptions& options, std::uint32_t width,
                      std::uint32_t height, const std::vector<ProfileSetting>& settings) {
  if (device == nullptr || !options.enabled) return false;
  try {
    return profiler.Open(path, MakeD3d11ProfileTarget(device, presentation_device), options, width, height, settings);
  } catch (const std::exception&) {
    // Building the target or opening the profile can throw, for example on failed allocation. The
    // profiler is then closed with a reason and the caller sees false, not an exception.
    profiler.Close("initialization_failed");
    return false;
  }
}

}  // namespace osk::renderer
