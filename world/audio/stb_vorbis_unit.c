/* The one translation unit that compiles the Ogg Vorbis decoder; third-party code, built without
   the project's warning flags. */
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>
