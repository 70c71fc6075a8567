// Build-time compiler of shader programs to byte code, run under the cross
// build's emulator. It loads the platform's d3dcompiler_47 from the system
// folder (as the program does at run time), compiles each entry point of the
// joined sources, checks that a Direct3D 11 device accepts every program and
// writes them as C++ arrays. Any failure ends it with a message and exit code
// 1 and leaves no output, so a build never embeds missing byte code.
//
// Usage: quorvel_shader_bytecode OUTPUT TARGET MACROS ENTRIES SOURCE...
//   MACROS   NAME=VALUE,... or - for none
//   ENTRIES  entry points, comma-separated; array k<Entry>Bytes each

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CompileFunction = HRESULT(WINAPI*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*,
                                          ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT, ID3DBlob**,
                                          ID3DBlob**);

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "shader_bytecode: %s\n", message.c_str());
  return 1;
}

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

// Creates the program on `device` as the stage that `target` names.
HRESULT CreateProgram(ID3D11Device* device, const std::string& target, ID3DBlob* code) {
  const void* bytes = code->GetBufferPointer();
  const SIZE_T size = code->GetBufferSize();
  HRESULT result = E_INVALIDARG;
  IUnknown* program = nullptr;
  if (target.rfind("ps_", 0) == 0) {
    result = device->CreatePixelShader(bytes, size, nullptr,
                                       reinterpret_cast<ID3D11PixelShader**>(&program));
  } else if (target.rfind("vs_", 0) == 0) {
    result = device->CreateVertexShader(bytes, size, nullptr,
                                        reinterpret_cast<ID3D11VertexShader**>(&program));
  } else if (target.rfind("gs_", 0) == 0) {
    result = device->CreateGeometryShader(bytes, size, nullptr,
                                          reinterpret_cast<ID3D11GeometryShader**>(&program));
  }
  if (program != nullptr) program->Release();
  return result;
}

void WriteArray(std::ostream& out, const std::string& entry, ID3DBlob* code) {
  const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
  const std::size_t size = code->GetBufferSize();
  out << "constexpr std::uint8_t k" << entry << "Bytes[" << size << "] = {";
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 16 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
}

int Run(int argc, char** argv) {
  // A failed run leaves no output behind, not even an earlier one.
  if (argc >= 2) DeleteFileA(argv[1]);
  if (argc < 6) {
    return Fail("usage: quorvel_shader_bytecode OUTPUT TARGET MACROS ENTRIES SOURCE...");
  }
  const std::string output = argv[1];
  const std::string target = argv[2];
  const std::vector<std::string> macro_texts =
      std::string(argv[3]) == "-" ? std::vector<std::string>{} : Split(argv[3], ',');
  const std::vector<std::string> entries = Split(argv[4], ',');
  if (entries.empty()) return Fail("no entry point given");

  std::string source;
  for (int i = 5; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) return Fail(std::string("cannot read ") + argv[i]);
    std::ostringstream text;
    text << file.rdbuf();
    source += text.str();
  }

  std::vector<std::string> names, values;
  for (const std::string& macro : macro_texts) {
    const std::size_t equals = macro.find('=');
    names.push_back(macro.substr(0, equals));
    values.push_back(equals == std::string::npos ? "1" : macro.substr(equals + 1));
  }
  std::vector<D3D_SHADER_MACRO> macros;
  for (std::size_t i = 0; i < names.size(); ++i) {
    macros.push_back({names[i].c_str(), values[i].c_str()});
  }
  macros.push_back({nullptr, nullptr});

  // A copy beside this program is never taken.
  HMODULE compiler =
      LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (compiler == nullptr) return Fail("d3dcompiler_47.dll is not in the system folder");
  const auto compile = reinterpret_cast<CompileFunction>(
      reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
  if (compile == nullptr) return Fail("d3dcompiler_47.dll has no D3DCompile");

  ID3D11Device* device = nullptr;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  const HRESULT created = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, &device, nullptr, nullptr);
  if (FAILED(created)) return Fail("no device to check the byte code (" + Hex(created) + ")");

  std::ostringstream text;
  text << "// Generated at build time by tools/shader_bytecode (" << target << "); do not edit.\n";
  int status = 0;
  for (const std::string& entry : entries) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT result = compile(source.data(), source.size(), entry.c_str(), macros.data(),
                                   nullptr, entry.c_str(), target.c_str(), 0, 0, &code, &errors);
    if (FAILED(result) || code == nullptr) {
      std::string message;
      if (errors != nullptr) {
        message.assign(static_cast<const char*>(errors->GetBufferPointer()),
                       errors->GetBufferSize());
        message.resize(std::strlen(message.c_str()));
      }
      status = Fail(entry + ": compilation failed (" + Hex(result) + ")\n" + message);
    } else if (const HRESULT made = CreateProgram(device, target, code); FAILED(made)) {
      status = Fail(entry + ": the device refuses the byte code (" + Hex(made) + ")");
    } else {
      WriteArray(text, entry, code);
    }
    if (code != nullptr) code->Release();
    if (errors != nullptr) errors->Release();
  }
  device->Release();
  if (status != 0) return status;

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush()) return Fail("cannot write " + temporary);
  }
  if (!MoveFileExA(temporary.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return Fail("cannot replace " + output);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
}
