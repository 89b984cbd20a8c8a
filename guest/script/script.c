/* The script engine: a game's event scripts, built as a game is (gcc -O2,
   jump tables on). At start a recursive-descent compiler turns the script
   text below into byte code; every frame each object runs its script on a
   register machine (one switch over the opcodes), whose calls into the game
   go through a table of native functions, and whose events reach handlers
   from a second table. Objects path-find on a grid with a binary heap, and
   their sprites turn by 16.16 fixed-point rotation matrices. The self-check
   evaluates each compiled expression a second way (straight from its tree)
   and mixes every object into the running checksum (../workload/check.c). */
#include "../workload/workload.h"

/* Compilation happens once, before the first frame, and leaves one shared block of byte code that
   starts at address 0 and ends in a halt. Each frame takes the objects in index order: the script
   updates an object's variables and may emit events, an arrival event replans its path, then the
   object steps along that path and is drawn. The objects share one random generator, one grid and
   one set of path-search arrays, so the order of the work decides the checksum. Temporary
   expression code is appended after the script's halt and dropped again. */
#define OBJECTS 24
#define GRID_W 20
#define GRID_H 14
#define CELL 14

/* ---- the script compiler: text -> tree -> byte code ---- */

enum Op {
    OP_HALT, OP_PUSH, OP_LOAD, OP_STORE, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_NEG, OP_LT, OP_EQ,
    OP_AND, OP_OR, OP_NOT, OP_JMP, OP_JZ, OP_CALL, OP_EMIT, OP_POP, OP_MIN, OP_MAX, OP_COUNT
};

enum Kind { K_NUM, K_VAR, K_BIN, K_NEG, K_NOT, K_CALL };

/* A tree node. Which fields count depends on kind: value for K_NUM, var for K_VAR, op with a and b
   for K_BIN, a alone for K_NEG and K_NOT, fn with a and perhaps b for K_CALL. */
typedef struct Expr {
    uint8_t kind, op, var, fn;
    int32_t value;
    struct Expr *a, *b;
} Expr;

/* The cursor moves forward only. error is set but not cleared by the parse functions, so one test
   at the end covers a whole text. */
typedef struct Parser {
    const char* p;
    int error;
} Parser;

/* Nodes are handed out in sequence and not freed singly. A statement's tree is turned into code
   before the next statement is parsed, so it needs to live only that long. */
static Expr s_pool[512];
static int s_pool_used;
static uint8_t s_code[2048];
static int s_code_len;

/* a script: lines of "var = expr;", "if expr { ... }", "emit expr;" */
static const char k_script[] =
    "t = t + 1;"
    "dx = gx - x; dy = gy - y;"
    "if dx * dx + dy * dy < 9 { gx = rnd(20); gy = rnd(14); emit 1; }"
    "s = min(max(hp * 3 - t % 7, 0), 40);"
    "if t % 30 == 0 { hp = hp - 1; emit 2; }"
    "if hp < 1 { hp = 5 + rnd(4); emit 3; }"
    "a = (a + 17 * (s + 1)) % 1024;"
    "c = (x * 7 + y * 13 + t) % 251 - 125;"
    "if !(c < 0) && c < 60 || t % 11 == 3 { emit 4; }";

/* the variables, by their index in an object's vars */
static const char* const k_vars[] = {"t", "x", "y", "gx", "gy", "hp", "s", "a", "c", "dx", "dy"};
#define VARS 11

static void skip(Parser* ps) {
    while (*ps->p == ' ') ps->p++;
}

/* Matches the longest variable name at the cursor and steps past it, so a name that begins another
   could be added in either order. With no match it sets error, leaves the cursor alone and returns
   0, which is still a valid index for the code generated before the error is noticed. */
static int var_index(Parser* ps) {
    int best = -1, best_len = 0;
    for (int i = 0; i < VARS; ++i) {
        const char* n = k_vars[i];
        int k = 0;
        while (n[k] && ps->p[k] == n[k]) ++k;
        /* n[k] is zero only if the whole name matched; a partial match such as "g" against "gx"
           does not count. */
        if (!n[k] && k > best_len) {
            best = i;
            best_len = k;
        }
    }
    if (best < 0) {
        ps->error = 1;
        return 0;
    }
    ps->p += best_len;
    return best;
}

/* Clears the children and value because slots are reused: gen tests b for null, and parse_atom
   accumulates digits onto value. The fields op, var and fn keep old contents, so the caller sets
   the one its kind uses. */
static Expr* node(uint8_t kind) {
    Expr* e = &s_pool[s_pool_used++ & 511];
    e->kind = kind;
    e->a = e->b = 0;
    e->value = 0;
    return e;
}

/* Declared early because a parenthesis or a call argument restarts the grammar from its loosest
   level. */
static Expr* parse_or(Parser* ps);

static Expr* parse_atom(Parser* ps) {
    skip(ps);
    char c = *ps->p;
    if (c >= '0' && c <= '9') {
        Expr* e = node(K_NUM);
        while (*ps->p >= '0' && *ps->p <= '9') e->value = e->value * 10 + (*ps->p++ - '0');
        return e;
    }
    if (c == '(') {
        ps->p++;
        Expr* e = parse_or(ps);
        skip(ps);
        if (*ps->p == ')') ps->p++; else ps->error = 1;
        return e;
    }
    /* The sign takes a single atom, so it binds tighter than any binary operator: "-(a - 3) * (s +
       2) / 5" is ((-(a - 3)) * (s + 2)) / 5. The same holds for '!' below. */
    if (c == '-') {
        ps->p++;
        Expr* e = node(K_NEG);
        e->a = parse_atom(ps);
        return e;
    }
    if (c == '!') {
        ps->p++;
        Expr* e = node(K_NOT);
        e->a = parse_atom(ps);
        return e;
    }
    /* The position in this list becomes fn, which gen and eval test by number: 0 rnd, 1 min, 2
       max. Reordering it means changing both. */
    static const char* const names[] = {"rnd", "min", "max"};
    for (int f = 0; f < 3; ++f) {
        const char* n = names[f];
        int k = 0;
        while (n[k] && ps->p[k] == n[k]) ++k;
        /* Functions are tried before variables and need the '(' directly after the name, so a
           variable may begin with the same letters. */
        if (!n[k] && ps->p[k] == '(') {
            ps->p += k + 1;
            Expr* e = node(K_CALL);
            e->fn = (uint8_t)f;
            e->a = parse_or(ps);
            skip(ps);
            if (*ps->p == ',') {
                ps->p++;
                e->b = parse_or(ps);
                skip(ps);
            }
            if (*ps->p == ')') ps->p++; else ps->error = 1;
            return e;
        }
    }
    Expr* e = node(K_VAR);
    e->var = (uint8_t)var_index(ps);
    return e;
}

static Expr* bin(uint8_t op, Expr* a, Expr* b) {
    Expr* e = node(K_BIN);
    e->op = op;
    e->a = a;
    e->b = b;
    return e;
}

/* Each pass wraps the tree so far as the left operand, which makes the operators left-associative:
   "a / b % c" becomes (a / b) % c. parse_add, parse_and and parse_or work the same way, one
   precedence level looser each. */
static Expr* parse_mul(Parser* ps) {
    Expr* e = parse_atom(ps);
    for (;;) {
        skip(ps);
        char c = *ps->p;
        if (c != '*' && c != '/' && c != '%') return e;
        ps->p++;
        e = bin(c == '*' ? OP_MUL : c == '/' ? OP_DIV : OP_MOD, e, parse_atom(ps));
    }
}

static Expr* parse_add(Parser* ps) {
    Expr* e = parse_mul(ps);
    for (;;) {
        skip(ps);
        char c = *ps->p;
        if (c != '+' && c != '-') return e;
        ps->p++;
        e = bin(c == '+' ? OP_ADD : OP_SUB, e, parse_mul(ps));
    }
}

/* Takes at most one comparison. In "a < b < c" the second '<' is left unread, and the caller then
   misses the ';' or ')' it expects and sets error. */
static Expr* parse_cmp(Parser* ps) {
    Expr* e = parse_add(ps);
    skip(ps);
    if (*ps->p == '<') {
        ps->p++;
        return bin(OP_LT, e, parse_add(ps));
    }
    if (ps->p[0] == '=' && ps->p[1] == '=') {
        ps->p += 2;
        return bin(OP_EQ, e, parse_add(ps));
    }
    return e;
}

static Expr* parse_and(Parser* ps) {
    Expr* e = parse_cmp(ps);
    for (;;) {
        skip(ps);
        if (ps->p[0] != '&' || ps->p[1] != '&') return e;
        ps->p += 2;
        e = bin(OP_AND, e, parse_cmp(ps));
    }
}

static Expr* parse_or(Parser* ps) {
    Expr* e = parse_and(ps);
    for (;;) {
        skip(ps);
        if (ps->p[0] != '|' || ps->p[1] != '|') return e;
        ps->p += 2;
        e = bin(OP_OR, e, parse_and(ps));
    }
}

static void put(uint8_t b) {
    s_code[s_code_len++ & 2047] = b;
}

/* Low byte first, the order in which OP_PUSH reassembles the value. */
static void put32(int32_t v) {
    for (int i = 0; i < 4; ++i) put((uint8_t)(v >> (8 * i)));
}

/* Emits postfix code: operands first, then the operator, so a lies under b on the stack and
   subtraction gives a - b. "t + 1" becomes OP_LOAD 0, OP_PUSH 1, OP_ADD, which is 2 + 5 + 1 = 8
   bytes. Each expression leaves exactly one value. */
static void gen(const Expr* e) {
    switch (e->kind) {
    case K_NUM:
        put(OP_PUSH);
        put32(e->value);
        break;
    case K_VAR:
        put(OP_LOAD);
        put(e->var);
        break;
    case K_BIN:
        gen(e->a);
        gen(e->b);
        put(e->op);
        break;
    case K_NEG:
        gen(e->a);
        put(OP_NEG);
        break;
    case K_NOT:
        gen(e->a);
        put(OP_NOT);
        break;
    case K_CALL:
        gen(e->a);
        if (e->b) gen(e->b);
        /* Only rnd goes through the native table, with index 0 as its operand byte; min and max
           have opcodes of their own. */
        if (e->fn == 0) {
            put(OP_CALL);
            put(0);
        } else {
            put(e->fn == 1 ? OP_MIN : OP_MAX);
        }
        break;
    }
}

static void compile_block(Parser* ps, int depth);

static void compile_statement(Parser* ps, int depth) {
    skip(ps);
    /* The space is part of the test, so a name that merely starts with "if" is not taken for the
       keyword. */
    if (ps->p[0] == 'i' && ps->p[1] == 'f' && ps->p[2] == ' ') {
        ps->p += 3;
        gen(parse_or(ps));
        put(OP_JZ);
        /* The jump target is unknown until the body is compiled, so two bytes are reserved here
           and filled in below with the address just after the body. Addresses are absolute, low
           byte first, so compiled code with jumps cannot be moved. */
        int at = s_code_len;
        put(0);
        put(0);
        skip(ps);
        if (*ps->p == '{') ps->p++; else ps->error = 1;
        compile_block(ps, depth + 1);
        int to = s_code_len;
        s_code[at] = (uint8_t)to;
        s_code[at + 1] = (uint8_t)(to >> 8);
        /* A block ends at its '}' and takes no ';', hence the return before the check at the
           bottom. */
        return;
    }
    if (ps->p[0] == 'e' && ps->p[1] == 'm' && ps->p[2] == 'i' && ps->p[3] == 't') {
        ps->p += 4;
        gen(parse_or(ps));
        put(OP_EMIT);
    } else {
        /* The target is read before the expression, but its index is emitted after it, because
           OP_STORE pops a finished value. */
        int v = var_index(ps);
        skip(ps);
        if (*ps->p == '=') ps->p++; else ps->error = 1;
        gen(parse_or(ps));
        put(OP_STORE);
        put((uint8_t)v);
    }
    skip(ps);
    if (*ps->p == ';') ps->p++; else ps->error = 1;
}

/* Runs until the end of the text, a '}' or an error. depth is 0 only for the outermost block,
   where a '}' has no opening brace to match. */
static void compile_block(Parser* ps, int depth) {
    for (;;) {
        skip(ps);
        if (!*ps->p) return;
        if (*ps->p == '}') {
            ps->p++;
            if (depth == 0) ps->error = 1;
            return;
        }
        compile_statement(ps, depth);
        if (ps->error) return;
    }
}

/* ---- the objects and the machine ---- */

typedef struct Object {
    /* Indexed as in k_vars. The C code relies on fixed positions: 1 and 2 are x and y, 3 and 4 are
       gx and gy, 5 is hp and 7 is a. */
    int32_t vars[VARS];
    int32_t px, py;     /* 16.16 */
    int32_t angle;      /* 0..1023 */
    uint32_t events[5];
    uint32_t colour;
    /* Cells stored goal first; path_at counts down to 0, the goal. */
    int16_t path[64];
    int path_len, path_at;
} Object;

static Object s_objects[OBJECTS];
static uint32_t s_rng = 7;
static uint8_t s_grid[GRID_H][GRID_W];

/* A xorshift generator: a state of 0 would stay 0 for good, which is why reset sets the lowest bit
   of the seed. Adding, removing or moving a call shifts every later value and so changes the
   checksum. */
static uint32_t rnd(void) {
    s_rng ^= s_rng << 13;
    s_rng ^= s_rng >> 17;
    s_rng ^= s_rng << 5;
    return s_rng;
}

typedef int32_t (*native_fn)(Object* o, int32_t arg);

static int32_t n_rnd(Object* o, int32_t arg) {
    (void)o;
    /* The result runs from 0 to arg - 1, so rnd(20) and rnd(14) in the script stay inside the
       grid. Testing arg first also avoids a remainder by zero. */
    return arg > 0 ? (int32_t)(rnd() % (uint32_t)arg) : 0;
}

static const native_fn k_natives[1] = {n_rnd};

typedef void (*event_fn)(Object* o, int32_t value);

static void find_path(Object* o);

/* The script stores the new gx and gy before it emits 1, so the search here already sees the new
   goal. */
static void e_arrived(Object* o, int32_t v) {
    (void)v;
    o->events[1]++;
    find_path(o);
}
static void e_hurt(Object* o, int32_t v) {
    (void)v;
    o->events[2]++;
    /* Halves each colour channel; the mask removes the bit that falls from one channel into the
       top of the next. 0x20A0E0 becomes 0x105070. */
    o->colour = (o->colour >> 1) & 0x7F7F7Fu;
}
static void e_revived(Object* o, int32_t v) {
    (void)v;
    o->events[3]++;
    /* The multiplication copies x into all three channels: x = 3 gives 0x20A0E0 ^ 0x030303 =
       0x23A3E3. */
    o->colour = 0x20A0E0u ^ (uint32_t)o->vars[1] * 0x10101u;
}
static void e_glow(Object* o, int32_t v) {
    (void)v;
    o->events[4]++;
}
static void e_other(Object* o, int32_t v) {
    o->events[0] += (uint32_t)v;
}

/* Indexed by the emitted value; entry 0 also takes every value outside 0 to 4. */
static const event_fn k_events[5] = {e_other, e_arrived, e_hurt, e_revived, e_glow};

/* Runs from pc to a halt, adds the instruction count to *steps and returns the top of the stack,
   or 0 if it is empty. Statements leave the stack as they found it, so the script ends with it
   empty, while a lone expression ends with its value on it. */
static int32_t run(Object* o, int pc, uint32_t* steps) {
    int32_t stack[32];
    int sp = 0;
    uint32_t n = 0;
    for (;;) {
        uint8_t op = s_code[pc++];
        ++n;
        switch (op) {
        case OP_HALT:
            *steps += n;
            return sp ? stack[sp - 1] : 0;
        case OP_PUSH:
            /* The top byte is widened to unsigned before the shift, since 128 or more shifted by
               24 would not fit a signed int. */
            stack[sp++] = (int32_t)(s_code[pc] | s_code[pc + 1] << 8 | s_code[pc + 2] << 16 | (uint32_t)s_code[pc + 3] << 24);
            pc += 4;
            break;
        case OP_LOAD:
            stack[sp++] = o->vars[s_code[pc++]];
            break;
        case OP_STORE:
            o->vars[s_code[pc++]] = stack[--sp];
            break;
        case OP_ADD:
            --sp;
            stack[sp - 1] += stack[sp];
            break;
        case OP_SUB:
            --sp;
            stack[sp - 1] -= stack[sp];
            break;
        case OP_MUL:
            --sp;
            stack[sp - 1] *= stack[sp];
            break;
        case OP_DIV:
            --sp;
            /* A zero divisor gives 0 here and in OP_MOD. eval has the same rule and must keep it,
               or the two results would differ. */
            stack[sp - 1] = stack[sp] ? stack[sp - 1] / stack[sp] : 0;
            break;
        case OP_MOD:
            --sp;
            stack[sp - 1] = stack[sp] ? stack[sp - 1] % stack[sp] : 0;
            break;
        case OP_NEG:
            stack[sp - 1] = -stack[sp - 1];
            break;
        case OP_LT:
            --sp;
            stack[sp - 1] = stack[sp - 1] < stack[sp];
            break;
        case OP_EQ:
            --sp;
            stack[sp - 1] = stack[sp - 1] == stack[sp];
            break;
        /* Both operands are already computed, so there is no short circuit: an rnd on the right
           side would draw a number whatever the left side is. */
        case OP_AND:
            --sp;
            stack[sp - 1] = stack[sp - 1] && stack[sp];
            break;
        case OP_OR:
            --sp;
            stack[sp - 1] = stack[sp - 1] || stack[sp];
            break;
        case OP_NOT:
            stack[sp - 1] = !stack[sp - 1];
            break;
        case OP_JMP:
            pc = s_code[pc] | s_code[pc + 1] << 8;
            break;
        case OP_JZ:
            if (stack[--sp] == 0)
                pc = s_code[pc] | s_code[pc + 1] << 8;
            else
                pc += 2;
            break;
        case OP_CALL:
            /* The result replaces the argument, so the stack depth does not change. */
            stack[sp - 1] = k_natives[s_code[pc++]](o, stack[sp - 1]);
            break;
        case OP_EMIT: {
            int32_t v = stack[--sp];
            /* The unsigned comparison sends negative values to entry 0 as well; the handler still
               receives the original value. */
            k_events[(uint32_t)v < 5 ? v : 0](o, v);
            break;
        }
        case OP_POP:
            --sp;
            break;
        case OP_MIN:
            --sp;
            if (stack[sp] < stack[sp - 1]) stack[sp - 1] = stack[sp];
            break;
        case OP_MAX:
            --sp;
            if (stack[sp] > stack[sp - 1]) stack[sp - 1] = stack[sp];
            break;
        default:
            *steps += n;
            return -1;
        }
    }
}

/* the tree evaluated directly: the machine's result a second way */
static int32_t eval(const Expr* e, Object* o) {
    int32_t a, b;
    switch (e->kind) {
    case K_NUM:
        return e->value;
    case K_VAR:
        return o->vars[e->var];
    case K_NEG:
        return -eval(e->a, o);
    case K_NOT:
        return !eval(e->a, o);
    case K_CALL:
        a = eval(e->a, o);
        /* Drawing a number here would advance the shared generator and still not match the
           machine's draw, so expressions compared through eval must not contain rnd. */
        if (e->fn == 0) return 0;
        b = eval(e->b, o);
        return e->fn == 1 ? (a < b ? a : b) : (a > b ? a : b);
    default:
        a = eval(e->a, o);
        b = eval(e->b, o);
        switch (e->op) {
        case OP_ADD: return a + b;
        case OP_SUB: return a - b;
        case OP_MUL: return a * b;
        case OP_DIV: return b ? a / b : 0;
        case OP_MOD: return b ? a % b : 0;
        case OP_LT: return a < b;
        case OP_EQ: return a == b;
        case OP_AND: return a && b;
        default: return a || b;
        }
    }
}

/* ---- path finding: A* over the grid with a binary heap ---- */

typedef struct Open {
    int16_t cell;
    int16_t f;
} Open;

static Open s_heap[GRID_W * GRID_H];
static int s_heap_n;
static int16_t s_g[GRID_W * GRID_H], s_from[GRID_W * GRID_H];

/* Moves larger parents down into the gap and writes the new entry once, at its final place. The
   smallest f stays at index 0. */
static void heap_push(int16_t cell, int16_t f) {
    int i = s_heap_n++;
    while (i > 0) {
        int up = (i - 1) / 2;
        if (s_heap[up].f <= f) break;
        s_heap[i] = s_heap[up];
        i = up;
    }
    s_heap[i].cell = cell;
    s_heap[i].f = f;
}

/* Needs a non-empty heap, which find_path's loop condition ensures. The last entry refills the gap
   at the root: the smaller child moves up until neither child is below last. */
static Open heap_pop(void) {
    Open top = s_heap[0], last = s_heap[--s_heap_n];
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= s_heap_n) break;
        if (c + 1 < s_heap_n && s_heap[c + 1].f < s_heap[c].f) ++c;
        if (s_heap[c].f >= last.f) break;
        s_heap[i] = s_heap[c];
        i = c;
    }
    s_heap[i] = last;
    return top;
}

/* Distance in grid steps: cells 45 and 23 are (5, 2) and (3, 1), so 2 + 1 = 3. With moves in four
   directions it never exceeds the real path length, so the goal has its shortest cost when it is
   first popped. */
static int manhattan(int a, int b) {
    int dx = a % GRID_W - b % GRID_W, dy = a / GRID_W - b / GRID_W;
    return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
}

static void find_path(Object* o) {
    int start = (o->vars[2] % GRID_H) * GRID_W + o->vars[1] % GRID_W;
    int goal = (o->vars[4] % GRID_H) * GRID_W + o->vars[3] % GRID_W;
    static const int8_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    /* 0x7FFF marks a cell as not reached. s_from is not cleared, because only cells reached in
       this search are traced back. */
    for (int i = 0; i < GRID_W * GRID_H; ++i) s_g[i] = 0x7FFF;
    s_heap_n = 0;
    s_g[start] = 0;
    s_from[start] = -1;
    heap_push((int16_t)start, (int16_t)manhattan(start, goal));
    /* Emptied before the search, so a failed one leaves the object without a path and walk keeps
       it in its cell. */
    o->path_len = o->path_at = 0;
    while (s_heap_n) {
        Open cur = heap_pop();
        if (cur.cell == goal) break;
        int cx = cur.cell % GRID_W, cy = cur.cell / GRID_W;
        for (int d = 0; d < 4; ++d) {
            int nx = cx + dx[d], ny = cy + dy[d];
            if (nx < 0 || ny < 0 || nx >= GRID_W || ny >= GRID_H || s_grid[ny][nx]) continue;
            int n = ny * GRID_W + nx;
            int g = s_g[cur.cell] + 1;
            /* Only a strictly shorter way is recorded, which also keeps the search from returning
               to cells already settled. */
            if (g < s_g[n]) {
                s_g[n] = (int16_t)g;
                s_from[n] = cur.cell;
                heap_push((int16_t)n, (int16_t)(g + manhattan(n, goal)));
            }
        }
    }
    /* Still unreached: the goal is a wall or is cut off by walls. */
    if (s_g[goal] == 0x7FFF) return;
    int len = 0;
    /* Follows the links back from the goal until the start's -1, so the path comes out reversed
       and the start cell is last. */
    for (int c = goal; c >= 0 && len < 64; c = s_from[c]) o->path[len++] = (int16_t)c;
    o->path_len = len;
    /* Points at the start cell; walk decrements before reading, so its first step is the next
       cell. If start and goal are the same, this is 0 and nothing moves. */
    o->path_at = len - 1;
}

/* ---- sprites: a rotated quad, 16.16 matrices ---- */

typedef struct Mat {
    int32_t m[2][2];
} Mat;

static int32_t s_cos_tab[64]; /* cos of a 64th of a turn per entry, 16.16 */

static Mat rotation(int32_t angle) {
    int32_t i = (angle >> 4) & 63;
    /* The sine is the cosine a quarter turn earlier: 16 entries back, written as 48 forward to
       keep the index positive. Angle 256 gives i = 16, a cosine near 0 and a sine of s_cos_tab[0],
       65536. */
    int32_t c = s_cos_tab[i], s = s_cos_tab[(i + 48) & 63];
    Mat r = {{{c, -s}, {s, c}}};
    return r;
}

static void make_cos(void) {
    /* c[n+1] = 2 cos(step) c[n] - c[n-1], the step a 64th of a turn */
    const int64_t k = 65220; /* cos(2 pi / 64) * 65536 */
    int64_t prev = 65536, cur = k;
    s_cos_tab[0] = 65536;
    s_cos_tab[1] = (int32_t)k;
    for (int n = 2; n < 64; ++n) {
        /* The product of two 16.16 values needs 64 bits before the shift. For n = 2 it is (2 *
           65220 * 65220 >> 16) - 65536 = 129811 - 65536 = 64275. */
        int64_t next = ((2 * k * cur) >> 16) - prev;
        prev = cur;
        cur = next;
        s_cos_tab[n] = (int32_t)cur;
    }
}

static void draw_object(const Object* o) {
    Mat r = rotation(o->angle);
    int32_t cx = o->px >> 16, cy = o->py >> 16;
    int32_t corner[4][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = cx + (int)((r.m[0][0] * corner[k][0] + r.m[0][1] * corner[k][1]) >> 16);
        y[k] = cy + (int)((r.m[1][0] * corner[k][0] + r.m[1][1] * corner[k][1]) >> 16);
    }
    /* The two triangles share the diagonal from corner 0 to corner 2, and each corner on it has
       the same colour in both, so the shading meets along it. */
    gpu_tri(o->colour, o->colour, o->colour ^ 0x404040u, x[0], y[0], x[1], y[1], x[2], y[2]);
    gpu_tri(o->colour, o->colour ^ 0x404040u, o->colour, x[0], y[0], x[2], y[2], x[3], y[3]);
}

/* Builds the starting state from the seed alone, so equal seeds replay equally. The generator is
   seeded first because the walls and positions are drawn from it. */
static void reset(uint32_t seed) {
    s_rng = seed | 1u;
    for (int yy = 0; yy < GRID_H; ++yy)
        for (int xx = 0; xx < GRID_W; ++xx) s_grid[yy][xx] = (rnd() & 7) == 0 && xx && yy;
    for (int i = 0; i < OBJECTS; ++i) {
        Object* o = &s_objects[i];
        for (int v = 0; v < VARS; ++v) o->vars[v] = 0;
        o->vars[1] = (int32_t)(rnd() % GRID_W);
        o->vars[2] = (int32_t)(rnd() % GRID_H);
        o->vars[3] = (int32_t)(rnd() % GRID_W);
        o->vars[4] = (int32_t)(rnd() % GRID_H);
        /* With hp left at 0, the script would emit the revive event in the first frame. */
        o->vars[5] = 5;
        /* Opens the object's own cell, in which a wall may have been drawn. */
        s_grid[o->vars[2]][o->vars[1]] = 0;
        /* The cell number in pixels, then 16.16: x = 3 gives 42 pixels. */
        o->px = o->vars[1] * CELL << 16;
        o->py = o->vars[2] * CELL << 16;
        o->angle = 0;
        for (int e = 0; e < 5; ++e) o->events[e] = 0;
        o->colour = 0x20A0E0u ^ (uint32_t)i * 0x0A0B0Cu;
        find_path(o);
    }
}

/* Takes one cell per frame, while the drawn position covers a quarter of the remaining distance:
   14 pixels away moves 3.5, then 2.625. It runs after the script, so a path planned this frame is
   used at once. */
static void walk(Object* o) {
    if (o->path_at > 0) {
        int c = o->path[--o->path_at];
        o->vars[1] = c % GRID_W;
        o->vars[2] = c / GRID_W;
    }
    int32_t tx = o->vars[1] * CELL << 16, ty = o->vars[2] * CELL << 16;
    o->px += (tx - o->px) >> 2;
    o->py += (ty - o->py) >> 2;
    o->angle = o->vars[7] & 1023;
}

/* The multiplication makes the order of variables and objects count, and the shifts keep equal
   event counts in different slots apart. Drawing position and colour are not included. */
static uint32_t digest(void) {
    uint32_t d = 0;
    for (int i = 0; i < OBJECTS; ++i) {
        const Object* o = &s_objects[i];
        for (int v = 0; v < VARS; ++v) d = d * 33u + (uint32_t)o->vars[v];
        for (int e = 0; e < 5; ++e) d ^= o->events[e] << e;
    }
    return d;
}

int main(void) {
    uint32_t frame = 0, round = 0;
    char line[40];
    Parser ps = {k_script, 0};
    check_init();
    gpu_init();
    make_cos();
    compile_block(&ps, 0);
    /* Stops the machine at the end of the script, before any expression code placed after it. */
    put(OP_HALT);
    check(!ps.error, 0xB0000001u);
    /* Entries 16, 32 and 8 are a quarter, half and eighth of a turn: ideally 0, -65536 and 46341.
       The margins allow for the rounding that builds up in the recurrence. */
    check(s_cos_tab[16] > -700 && s_cos_tab[16] < 700 && s_cos_tab[32] < -65000 && s_cos_tab[8] > 46000
          && s_cos_tab[8] < 46700, 0xB0000002u);
    /* each expression compiled alone, run on the machine and from its tree */
    static const char* const probes[] = {"(x * 7 + y * 13 + t) % 251 - 125", "min(max(hp * 3 - t % 7, 0), 40)",
                                         "!(c < 0) && c < 60 || t % 11 == 3", "-(a - 3) * (s + 2) / 5"};
    reset(99u);
    for (;;) {
        gpu_begin_frame(0x201010u);
        uint32_t steps = 0;
        for (int i = 0; i < OBJECTS; ++i) {
            Object* o = &s_objects[i];
            run(o, 0, &steps);
            walk(o);
            draw_object(o);
        }
        /* Every eighth frame the four expressions run against four neighbouring objects, and the
           window moves on by one each time: frame 16 uses objects 2 to 5. */
        if ((frame & 7) == 0) {
            int saved_len = s_code_len, saved_pool = s_pool_used;
            for (int k = 0; k < 4; ++k) {
                Parser pp = {probes[k], 0};
                Object* o = &s_objects[(frame / 8 + (uint32_t)k) % OBJECTS];
                /* Each expression overwrites the one before it, starting just past the script's
                   halt. */
                s_code_len = saved_len;
                Expr* e = parse_or(&pp);
                gen(e);
                put(OP_HALT);
                uint32_t probe_steps = 0;
                int32_t machine = run(o, saved_len, &probe_steps);
                /* The expressions contain no store, so run leaves the object as eval then reads
                   it. The added index in the code tells which expression disagreed. */
                check(!pp.error && machine == eval(e, o), 0xB0000010u + (uint32_t)k);
            }
            /* Giving back the code bytes and tree nodes keeps both buffers from filling up as
               frames pass. */
            s_code_len = saved_len;
            s_pool_used = saved_pool;
        }
        /* The instruction count is mixed in too, so a run that takes another route to the same
           variables still changes the checksum. */
        check_mix(digest() ^ steps);
        text_format(line, sizeof line, "SCRIPT %u S%u", frame, steps);
        gpu_text(0xF0F0F0u, 8, 8, line);
        text_format(line, sizeof line, "R%u %08X", round, check_sum());
        gpu_text(check_failures() ? 0x0000F0u : 0x00F000u, 8, 224, line);
        gpu_end_frame();
        /* frame keeps counting across rounds; only the objects, the grid and the generator start
           again. */
        if (++frame % 300 == 0) {
            check_round_done();
            reset(99u + ++round);
        }
    }
}
