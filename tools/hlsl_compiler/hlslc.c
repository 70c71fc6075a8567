/* hlslc: the build-time compiler of the renderer's HLSL programs, a small
 * driver of the vkd3d-shader library (see build_hlslc.sh).
 *
 *   hlslc --profile PROFILE [--entry NAME] [-D NAME[=VALUE]]... -o OUTPUT FILE...
 *   hlslc --version
 *
 * The FILEs are joined in order into one source, as the client joins them
 * before compiling at run time; messages name the file and line they come
 * from. Shader model 4 and 5 profiles give a DXBC container (what Direct3D 11
 * creates programs from); shader model 1 to 3 profiles the bare tokens of
 * Direct3D 9. A macro without a value is 1.
 *
 * Exit status 0 on success; 1 when compiling or writing fails (messages on
 * standard error, no OUTPUT left behind); 2 on a usage error. */

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vkd3d_shader.h"

static const char usage[] =
    "usage: hlslc --profile PROFILE [--entry NAME] [-D NAME[=VALUE]]... -o OUTPUT FILE...\n"
    "       hlslc --version\n";

struct text
{
    char *bytes;
    size_t size;
};

static void *grow(void *p, size_t size)
{
    if (!(p = realloc(p, size ? size : 1)))
    {
        fputs("hlslc: out of memory\n", stderr);
        exit(1);
    }
    return p;
}

static void append(struct text *t, const char *data, size_t n)
{
    t->bytes = grow(t->bytes, t->size + n + 1);
    memcpy(t->bytes + t->size, data, n);
    t->size += n;
    t->bytes[t->size] = '\0';
}

static bool append_file(struct text *t, const char *path)
{
    char chunk[65536];
    FILE *f = fopen(path, "rb");
    size_t n;
    bool ok;

    if (!f)
        return false;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        append(t, chunk, n);
    ok = !ferror(f);
    fclose(f);
    return ok;
}

/* Where each joined file starts (1-based line of the joined source), and for
 * each line the compiler numbers (1-based) the joined line it is. */
struct joined
{
    const char **files;
    unsigned int count;
    unsigned int *first_line;
    unsigned int *real_line;
    unsigned int real_line_count;
};

/* The compiler's preprocessor does not count the lines of a block that a
 * false #if leaves out, so its line numbers fall behind after one. A probe
 * source with every line but the directives replaced by a token naming its
 * number, run through the same preprocessor and macros, tells which lines
 * are kept; the compiler counts those and the directives. Without a probe
 * result the numbers are taken as they are. */
static void map_lines(struct joined *joined, const struct text *source,
        const struct vkd3d_shader_macro *macros, unsigned int macro_count)
{
    struct vkd3d_shader_compile_info info = {.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO};
    struct vkd3d_shader_preprocess_info preprocess = {.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO};
    struct vkd3d_shader_code output = {0};
    unsigned int lines = 0, number = 0, counted = 0, k;
    struct text probe = {0};
    char *messages = NULL, token[48], *kept;
    const char *line, *end, *at;
    bool *directive;

    for (at = source->bytes; at < source->bytes + source->size; ++at)
        lines += *at == '\n';
    kept = grow(NULL, lines + 2);
    directive = grow(NULL, (lines + 2) * sizeof(*directive));
    memset(kept, 0, lines + 2);
    append(&probe, "", 0);
    for (line = source->bytes; line < source->bytes + source->size; line = end + 1)
    {
        end = memchr(line, '\n', source->bytes + source->size - line);
        if (!end)
            break;
        ++number;
        at = line + strspn(line, " \t");
        directive[number] = *at == '#';
        if (directive[number])
            append(&probe, line, end - line);
        else
            append(&probe, token, sprintf(token, "hlslc_line_%u_", number));
        append(&probe, "\n", 1);
    }
    info.next = &preprocess;
    info.source.code = probe.bytes;
    info.source.size = probe.size;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = VKD3D_SHADER_TARGET_NONE;
    info.log_level = VKD3D_SHADER_LOG_NONE;
    preprocess.macros = macros;
    preprocess.macro_count = macro_count;
    joined->real_line = grow(NULL, (lines + 2) * sizeof(*joined->real_line));
    joined->real_line_count = 0;
    if (vkd3d_shader_preprocess(&info, &output, &messages) >= 0)
    {
        const char *text = output.code;

        for (at = text; (at = strstr(at, "hlslc_line_")); )
        {
            at += strlen("hlslc_line_");
            k = strtoul(at, NULL, 10);
            if (k <= lines)
                kept[k] = 1;
        }
        for (k = 1; k <= lines; ++k)
            if (kept[k] || directive[k])
                joined->real_line[++counted] = k;
        joined->real_line_count = counted;
        vkd3d_shader_free_shader_code(&output);
    }
    vkd3d_shader_free_messages(messages);
    free(probe.bytes);
    free(kept);
    free(directive);
}

/* Messages name the joined source as "FIRSTFILE:LINE:..."; each such line is
 * printed with the file and line the text came from. */
static void print_messages(char *messages, const struct joined *joined)
{
    size_t name_length = strlen(joined->files[0]);
    char *line, *next, *rest;
    unsigned long number;
    unsigned int k;

    for (line = messages; line && *line; line = next)
    {
        next = line + strcspn(line, "\n");
        if (*next)
            ++next;
        if (!strncmp(line, joined->files[0], name_length) && line[name_length] == ':'
                && (number = strtoul(line + name_length + 1, &rest, 10)) && *rest == ':')
        {
            if (number <= joined->real_line_count)
                number = joined->real_line[number];
            for (k = 0; k + 1 < joined->count && number >= joined->first_line[k + 1]; ++k)
                ;
            fprintf(stderr, "%s:%lu%.*s", joined->files[k], number - joined->first_line[k] + 1,
                    (int)(next - rest), rest);
        }
        else
        {
            fwrite(line, 1, next - line, stderr);
        }
    }
    if (messages && *messages && messages[strlen(messages) - 1] != '\n')
        fputc('\n', stderr);
    vkd3d_shader_free_messages(messages);
}

static bool legacy_profile(const char *profile)
{
    return (profile[0] == 'v' || profile[0] == 'p') && profile[1] == 's'
            && (profile[2] == '_' || profile[2] == '.') && profile[3] >= '1' && profile[3] <= '3';
}

/* Through a temporary file, so a failed run leaves no partial output. */
static bool write_output(const char *path, const struct vkd3d_shader_code *code)
{
    char *temporary = grow(NULL, strlen(path) + 5);
    bool ok;
    FILE *f;

    sprintf(temporary, "%s.tmp", path);
    if (!(f = fopen(temporary, "wb")))
    {
        free(temporary);
        return false;
    }
    ok = fwrite(code->code, 1, code->size, f) == code->size;
    ok = !fclose(f) && ok;
    ok = ok && !rename(temporary, path);
    if (!ok)
        remove(temporary);
    free(temporary);
    return ok;
}

int main(int argc, char **argv)
{
    const char *profile = NULL, *entry = "main", *output = NULL;
    struct vkd3d_shader_compile_info info = {.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO};
    struct vkd3d_shader_preprocess_info preprocess = {.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO};
    struct vkd3d_shader_hlsl_source_info hlsl = {.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO};
    const struct vkd3d_shader_compile_option options[] =
    {
        {VKD3D_SHADER_COMPILE_OPTION_API_VERSION, VKD3D_SHADER_API_VERSION_1_14},
        {VKD3D_SHADER_COMPILE_OPTION_STRIP_DEBUG, 1},
    };
    struct vkd3d_shader_macro *macros = grow(NULL, argc * sizeof(*macros));
    struct vkd3d_shader_code code = {0};
    struct text source = {0};
    struct joined joined = {0};
    unsigned int macro_count = 0, line = 1;
    char *messages = NULL, *c;
    int i, ret;

    joined.files = grow(NULL, argc * sizeof(*joined.files));
    joined.count = 0;
    for (i = 1; i < argc; ++i)
    {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;

        if (!strcmp(arg, "--profile") && has_value)
            profile = argv[++i];
        else if (!strcmp(arg, "--entry") && has_value)
            entry = argv[++i];
        else if (!strcmp(arg, "-o") && has_value)
            output = argv[++i];
        else if (!strncmp(arg, "-D", 2) && (arg[2] || has_value))
        {
            char *definition = strdup(arg[2] ? arg + 2 : argv[++i]);
            char *equals = strchr(definition, '=');

            if (equals)
                *equals = '\0';
            macros[macro_count].name = definition;
            macros[macro_count++].value = equals ? equals + 1 : "1";
        }
        else if (!strcmp(arg, "--version"))
        {
            puts(vkd3d_shader_get_version(NULL, NULL));
            return 0;
        }
        else if (arg[0] == '-' && arg[1])
        {
            fprintf(stderr, "hlslc: unknown or incomplete option %s\n%s", arg, usage);
            return 2;
        }
        else
            joined.files[joined.count++] = arg;
    }
    if (!output || !profile || !joined.count)
    {
        fputs(usage, stderr);
        return 2;
    }
    remove(output);

    joined.first_line = grow(NULL, (joined.count + 1) * sizeof(*joined.first_line));
    append(&source, "", 0);
    for (i = 0; i < (int)joined.count; ++i)
    {
        size_t start = source.size;

        joined.first_line[i] = line;
        if (!append_file(&source, joined.files[i]))
        {
            fprintf(stderr, "hlslc: cannot read %s\n", joined.files[i]);
            return 1;
        }
        if (source.size > start && source.bytes[source.size - 1] != '\n')
            append(&source, "\n", 1);
        for (c = source.bytes + start; (c = memchr(c, '\n', source.bytes + source.size - c)); ++c)
            ++line;
    }
    joined.first_line[joined.count] = line;

    info.next = &preprocess;
    info.source.code = source.bytes;
    info.source.size = source.size;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = legacy_profile(profile) ? VKD3D_SHADER_TARGET_D3D_BYTECODE
            : VKD3D_SHADER_TARGET_DXBC_TPF;
    info.options = options;
    info.option_count = sizeof(options) / sizeof(*options);
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = joined.files[0];
    preprocess.next = &hlsl;
    preprocess.macros = macros;
    preprocess.macro_count = macro_count;
    hlsl.entry_point = entry;
    hlsl.profile = profile;

    ret = vkd3d_shader_compile(&info, &code, &messages);
    joined.real_line_count = 0;
    if (messages && *messages)
        map_lines(&joined, &source, macros, macro_count);
    print_messages(messages, &joined);
    if (ret < 0)
    {
        fprintf(stderr, "hlslc: %s (%s) failed, vkd3d-shader result %d\n", entry, profile, ret);
        return 1;
    }
    if (!write_output(output, &code))
    {
        fprintf(stderr, "hlslc: cannot write %s\n", output);
        vkd3d_shader_free_shader_code(&code);
        return 1;
    }
    vkd3d_shader_free_shader_code(&code);
    return 0;
}
