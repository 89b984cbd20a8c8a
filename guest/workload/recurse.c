/* Recursion: a recursive-descent expression evaluator checked against a
   shunting-yard one, a binary search tree, the towers of Hanoi, Ackermann,
   n-queens and a recursive flood fill, each against a closed form or a loop. */
#include "workload.h"

/* ---- expressions ---- */

typedef struct Parser {
    /* Next unread character; each level leaves it just past what it consumed. */
    const char* p;
    int32_t vars[4];
    /* Set on a bad token or a missing ')' and never cleared, so one test after parsing is enough. */
    int error;
} Parser;

static int32_t expr(Parser* ps);

static void skip(Parser* ps) {
    while (*ps->p == ' ') ps->p++;
}

/* Reads one operand. A unary operator calls primary again, not expr, so it binds tighter than any
   binary one: -a * b is (-a) * b. An unexpected character sets error and is not consumed. */
static int32_t primary(Parser* ps) {
    skip(ps);
    char c = *ps->p;
    switch (c) {
    case '(': {
        ps->p++;
        int32_t v = expr(ps);
        skip(ps);
        if (*ps->p == ')') ps->p++;
        else ps->error = 1;
        return v;
    }
    case '-':
        ps->p++;
        /* Negates as unsigned so that the most negative value wraps instead of overflowing. */
        return (int32_t)(0u - (uint32_t)primary(ps));
    case '~':
        ps->p++;
        return ~primary(ps);
    case 'a': case 'b': case 'c': case 'd':
        ps->p++;
        return ps->vars[c - 'a'];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
        int32_t v = 0;
        while (*ps->p >= '0' && *ps->p <= '9') v = v * 10 + (*ps->p++ - '0');
        return v;
    }
    default:
        ps->error = 1;
        return 0;
    }
}

/* The loop folds from the left, so a % 13 * 100 is (a % 13) * 100. Division or remainder by zero
   gives 0, and apply must keep the same rule or the two evaluators would disagree. */
static int32_t term(Parser* ps) {
    int32_t v = primary(ps);
    for (;;) {
        skip(ps);
        char op = *ps->p;
        if (op != '*' && op != '/' && op != '%') return v;
        ps->p++;
        int32_t r = primary(ps);
        switch (op) {
        case '*': v = (int32_t)((uint32_t)v * (uint32_t)r); break;
        case '/': v = r ? v / r : 0; break;
        default: v = r ? v % r : 0; break;
        }
    }
}

static int32_t sum(Parser* ps) {
    int32_t v = term(ps);
    for (;;) {
        skip(ps);
        char op = *ps->p;
        if (op != '+' && op != '-') return v;
        ps->p++;
        int32_t r = term(ps);
        v = op == '+' ? (int32_t)((uint32_t)v + (uint32_t)r) : (int32_t)((uint32_t)v - (uint32_t)r);
    }
}

/* Lowest level. Unlike C, the three bitwise operators share one precedence and run left to right:
   1 | 2 & 2 is (1 | 2) & 2 = 2, where C gives 3. */
static int32_t expr(Parser* ps) {
    int32_t v = sum(ps);
    for (;;) {
        skip(ps);
        char op = *ps->p;
        if (op != '&' && op != '|' && op != '^') return v;
        ps->p++;
        int32_t r = sum(ps);
        v = op == '&' ? v & r : op == '|' ? v | r : v ^ r;
    }
}

/* The same grammar by precedence climbing over an explicit stack. */
static int prec(char op) {
    /* '(' and the unary marks fall to 0, below every binary operator, which is what stops the
       reducing loop in shunting at an open parenthesis. */
    switch (op) {
    case '&': case '|': case '^': return 1;
    case '+': case '-': return 2;
    case '*': case '/': case '%': return 3;
    default: return 0;
    }
}

/* Must match the arithmetic in term, sum and expr, wrap-around and zero divisors included. */
static int32_t apply(char op, int32_t a, int32_t b) {
    switch (op) {
    case '&': return a & b;
    case '|': return a | b;
    case '^': return a ^ b;
    case '+': return (int32_t)((uint32_t)a + (uint32_t)b);
    case '-': return (int32_t)((uint32_t)a - (uint32_t)b);
    case '*': return (int32_t)((uint32_t)a * (uint32_t)b);
    case '/': return b ? a / b : 0;
    case '%': return b ? a % b : 0;
    default: return 0;
    }
}

/* Evaluates with a value stack and an operator stack. It expects a well-formed expression that
   needs at most 32 entries on each, and checks neither. For 1 + 2 * 3 the '*' is stacked above the
   '+', so the final loop computes 6 first and then 7. */
static int32_t shunting(const char* p, const int32_t* vars) {
    int32_t values[32];
    char ops[32];
    int nv = 0, no = 0;
    /* Tells unary from binary minus: set at the start, after a binary operator and after '(' or a
       unary one. */
    int expect_value = 1;
    for (; *p; ++p) {
        char c = *p;
        if (c == ' ') continue;
        if (expect_value) {
            if (c == '(' || c == '-' || c == '~') {
                /* Unary minus is stored as 'n', so it can't be taken for the binary one when
                   popped. */
                ops[no++] = c == '-' ? 'n' : c;
                continue;
            }
            int32_t v;
            if (c >= 'a' && c <= 'd') {
                v = vars[c - 'a'];
            } else {
                v = 0;
                while (p[0] >= '0' && p[0] <= '9') v = v * 10 + (*p++ - '0');
                /* The digit loop stops one past the number, and the for loop will step again. */
                --p;
            }
            /* unary operators bind to the value at once */
            while (no > 0 && (ops[no - 1] == 'n' || ops[no - 1] == '~'))
                v = ops[--no] == 'n' ? (int32_t)(0u - (uint32_t)v) : ~v;
            values[nv++] = v;
            expect_value = 0;
            continue;
        }
        if (c == ')') {
            while (no > 0 && ops[no - 1] != '(') {
                --nv;
                values[nv - 1] = apply(ops[--no], values[nv - 1], values[nv]);
            }
            --no; /* the '(' */
            /* A unary operator in front of the group was waiting below the '(' and applies now
               that the group has one value. expect_value stays 0, so a binary operator or another
               ')' may follow. */
            while (no > 0 && (ops[no - 1] == 'n' || ops[no - 1] == '~'))
                values[nv - 1] = ops[--no] == 'n' ? (int32_t)(0u - (uint32_t)values[nv - 1]) : ~values[nv - 1];
            continue;
        }
        /* Using >= makes equal precedence group to the left: 10 - 4 - 3 reduces to 6 before the
           second '-' is pushed and ends at 3. With > it would be 10 - (4 - 3) = 9. */
        while (no > 0 && prec(ops[no - 1]) >= prec(c)) {
            --nv;
            values[nv - 1] = apply(ops[--no], values[nv - 1], values[nv]);
        }
        ops[no++] = c;
        expect_value = 1;
    }
    while (no > 0) {
        --nv;
        values[nv - 1] = apply(ops[--no], values[nv - 1], values[nv]);
    }
    return values[0];
}

/* The index is added to check code 0x400, and the tree check uses 0x410, so more than 16 entries
   would collide with it. */
static const char* const k_expressions[] = {
    "1 + 2 * 3",
    "(1 + 2) * 3 - a",
    "a * b + c * d - (a + b) % 7",
    "((a + 1) * (b - 2)) / (c % 5 + 1) ^ d",
    "-(a - b) * ~c & 255 | 4096",
    "a % 13 * 100 + b / 3 - (c * c - d) % 1000",
    "((((a))) + (((b)))) * (((c - d)))",
    "7 * (a & 15) + 5 * (b | 3) - 3 * (c ^ d)",
    "-a - -b - ~c + d * -2",
    "(a * 31 + b) * 31 + c * 17 + d % 9 / 2",
};

/* ---- a binary search tree in a static pool ---- */

typedef struct Node {
    int32_t key;
    struct Node *left, *right;
} Node;

#define NODES 128
static Node s_pool[NODES];
/* Nodes handed out so far. Setting it to 0 releases the whole tree, so any old root must be
   dropped with it. */
static int s_used;

/* Returns the root of the subtree, which the caller must store back, as that is how a new node
   gets linked. A duplicate key changes nothing and takes no node. With the pool full a new key is
   dropped. */
static Node* insert(Node* n, int32_t key) {
    if (!n) {
        if (s_used >= NODES) return 0;
        Node* m = &s_pool[s_used++];
        m->key = key;
        m->left = m->right = 0;
        return m;
    }
    if (key < n->key) n->left = insert(n->left, key);
    else if (key > n->key) n->right = insert(n->right, key);
    return n;
}

static int32_t tree_count(const Node* n) {
    return n ? 1 + tree_count(n->left) + tree_count(n->right) : 0;
}

static int32_t tree_height(const Node* n) {
    if (!n) return 0;
    int32_t l = tree_height(n->left), r = tree_height(n->right);
    return 1 + (l > r ? l : r);
}

/* In-order walk. prev, ordered and digest are shared through pointers by all calls, so each key is
   compared with the one visited just before it, even across subtrees. Equal keys count as
   unordered. */
static void tree_walk(const Node* n, int32_t* prev, int* ordered, uint32_t* digest) {
    if (!n) return;
    tree_walk(n->left, prev, ordered, digest);
    if (n->key <= *prev) *ordered = 0;
    *prev = n->key;
    *digest = *digest * 31 + (uint32_t)n->key;
    tree_walk(n->right, prev, ordered, digest);
}

/* ---- classics ---- */

static uint32_t hanoi(int n, int from, int to, int via, uint32_t* trace) {
    if (n == 0) return 0;
    uint32_t moves = hanoi(n - 1, from, via, to, trace);
    *trace = *trace * 3 + (uint32_t)(from * 4 + to);
    /* The move is traced between the two recursive calls, so trace depends on the order of moves
       as well as their number. Two disks take 1 + 1 + 1 = 3. */
    return moves + 1 + hanoi(n - 1, via, to, from, trace);
}

static uint32_t ackermann(uint32_t m, uint32_t n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

/* Columns and both diagonals in use are bit masks passed by value, so backtracking has nothing to
   undo. The highest bit is 2n - 1, which limits n to 16. */
static int queens(int n, int row, uint32_t cols, uint32_t d1, uint32_t d2) {
    if (row == n) return 1;
    int count = 0;
    for (int c = 0; c < n; ++c) {
        uint32_t bc = 1u << c, b1 = 1u << (row + c), b2 = 1u << (row - c + n);
        if ((cols & bc) || (d1 & b1) || (d2 & b2)) continue;
        count += queens(n, row + 1, cols | bc, d1 | b1, d2 | b2);
    }
    return count;
}

#define GRID 16
static uint8_t s_grid[GRID][GRID];

/* Returns the number of cells changed. from and to must differ, since a changed cell is recognised
   only by no longer holding from. */
static int flood(int x, int y, uint8_t from, uint8_t to) {
    if (x < 0 || y < 0 || x >= GRID || y >= GRID || s_grid[y][x] != from) return 0;
    /* Marked before recursing, or neighbours would call each other without end. */
    s_grid[y][x] = to;
    return 1 + flood(x + 1, y, from, to) + flood(x - 1, y, from, to) + flood(x, y + 1, from, to) +
           flood(x, y - 1, from, to);
}

void recurse_round(uint32_t seed) {
    int32_t vars[4];
    uint64_t rng = seed | 1ull << 40;
    /* Gives -700 to 1299, so the expressions see negative operands too. */
    for (int i = 0; i < 4; ++i) vars[i] = (int32_t)(rng64_next(&rng) % 2000) - 700;
    for (uint32_t i = 0; i < sizeof k_expressions / sizeof k_expressions[0]; ++i) {
        Parser ps = {k_expressions[i], {vars[0], vars[1], vars[2], vars[3]}, 0};
        int32_t a = expr(&ps);
        int32_t b = shunting(k_expressions[i], vars);
        /* The end-of-string test catches a parser that stops early at a character it doesn't know. */
        check(!ps.error && *ps.p == 0 && a == b, 0x400 + i);
        check_mix((uint32_t)a);
    }

    s_used = 0;
    Node* root = 0;
    int distinct = 0;
    for (int i = 0; i < 100; ++i) {
        int32_t key = (int32_t)(rng64_next(&rng) % 500);
        int before = s_used;
        root = insert(root, key);
        /* insert takes a node only for a new key, so a change in s_used counts distinct keys. */
        distinct += s_used != before;
    }
    /* Keys are 0 to 499, so -1 lies below the first one visited. */
    int32_t prev = -1;
    int ordered = 1;
    uint32_t digest = 0;
    tree_walk(root, &prev, &ordered, &digest);
    check(ordered && tree_count(root) == distinct, 0x410);
    check_mix(digest ^ (uint32_t)tree_height(root));

    uint32_t trace = 0;
    /* 6 to 9 disks, which is 63 to 511 moves. */
    int disks = 6 + (int)(seed % 4);
    check(hanoi(disks, 0, 2, 1, &trace) == (1u << disks) - 1, 0x411);
    check_mix(trace);
    uint32_t n = 2 + seed % 4;
    check(ackermann(2, n) == 2 * n + 3, 0x412);
    check(ackermann(1, n + 5) == n + 7, 0x413);
    /* Solution counts for boards of 1 to 7, hence the q - 1; q itself runs from 4 to 6. */
    static const int k_queens[] = {1, 0, 0, 2, 10, 4, 40};
    int q = 4 + (int)(seed % 3);
    check(queens(q, 0, 0, 0, 0) == k_queens[q - 1], 0x414);

    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) s_grid[y][x] = (uint8_t)((rng64_next(&rng) & 3) == 0);
    /* The start cell may have been drawn as a wall. It is opened before the count, so that open
       includes it. */
    s_grid[GRID / 2][GRID / 2] = 0;
    int open = 0;
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) open += s_grid[y][x] == 0;
    int filled = flood(GRID / 2, GRID / 2, 0, 2);
    int left = 0, marked = 0;
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            left += s_grid[y][x] == 0;
            marked += s_grid[y][x] == 2;
        }
    /* Open cells walled off from the centre keep 0 and are counted in left, so filled alone may be
       less than open. */
    check(filled == marked && filled + left == open, 0x415);
    check_mix((uint32_t)filled);
}
