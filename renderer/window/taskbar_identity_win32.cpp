/*
 * Gives the game window its own taskbar identity: an application ID and the command, name and icon
 * used to start it again from the taskbar. SetTaskbarIdentity opens the window's property store,
 * writes four text values through SetStringProperty and commits them; without a window or a store
 * it returns quietly. This include precedes propkey.h so that the PKEY constants are defined here,
 * not just declared.
 */
#include <initguid.h>

#include "renderer/window/client_window_impl.h"

#include <objbase.h>
#include <propkey.h>
#include <propsys.h>
#include <shellapi.h>

#include <cstring>

namespace osk::renderer {
namespace {

/// Sets one text property; nothing when the copy cannot be allocated.
void SetStringProperty(IPropertyStore* store, const PROPERTYKEY& key, const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return;
  std::memcpy(copy, text.c_str(), bytes);
  PROPVARIANT value;
  PropVariantInit(&value);
  // PropVariantClear frees a VT_LPWSTR with the COM task allocator, so the text must come from
  // CoTaskMemAlloc.
  value.vt = VT_LPWSTR;
  value.pwszVal = copy;
  store->SetValue(key, value);
  // Frees the copy.
  PropVariantClear(&value);
}

}  // namespace

void ClientWindow::SetTaskbarIdentity(const std::wstring& appId, const std::wstring& launcherPath,
                                      const std::wstring& displayName) {
  Impl& impl = *impl_;
  if (impl.hwnd == nullptr) return;
  ComRef<IPropertyStore> store;
  if (FAILED(SHGetPropertyStoreForWindow(impl.hwnd, __uuidof(IPropertyStore), reinterpret_cast<void**>(store.put())))) {
    return;
  }
  try {
    SetStringProperty(store.get(), PKEY_AppUserModel_ID, appId);
    // The quotes keep a path with spaces together as one program name.
    SetStringProperty(store.get(), PKEY_AppUserModel_RelaunchCommand, L"\"" + launcherPath + L"\"");
    SetStringProperty(store.get(), PKEY_AppUserModel_RelaunchDisplayNameResource, displayName);
    SetStringProperty(store.get(), PKEY_AppUserModel_RelaunchIconResource, launcherPath + L",0");
    store->Commit();
  } catch (...) {
    // The identity is a convenience; the game runs without it.
  }
}

}  // namespace osk::renderer
