"""Exact two-sided p-values of Fisher's test on r x k tables, by exact
integer enumeration; shared by gen_fisher2xk_fixtures.py and
gen_fisher3xk_fixtures.py.

A table with the observed margins (column sums s_j, row totals R_i, total N)
has probability W(x) / M with the integer weight
    W(x) = prod_j s_j! / (x_1j! ... x_rj!)
and M = N! / (R_1! ... R_r!), the sum of W over all tables with the margins.
p is the total weight of the tables with W <= W_obs over M; p_mid gives the
tables with W == W_obs (the observed one included) weight 1/2; ties counts
them.

Method: the non-empty columns are split into two halves with about equal
numbers of partial tables (the largest columns first, each to the half with
fewer).  Every partial table of a half is keyed by its totals in rows 1 to
r - 1 (row r follows from the column sums), written as one integer in base
N + 1: no digit of a left key plus a right key exceeds N, so the sum of two
keys is the key of the summed totals and R - a has a single meaning.  For
every key of the right half the weights are sorted with prefix sums; each
left partial table (key a, weight W_L) counts the right partial tables of
key R - a with W_L W_R <= W_obs, that is W_R <= floor(W_obs / W_L), by
bisection, and the ties are W_R == W_obs / W_L exactly.  All sums are exact integers (Python's
own); only the final logarithm is taken in mpmath at 300 bits and rounded
once to a double.

Import it from a generator run as /usr/bin/python3 tools/<generator>.py
(the script's folder is on the module path).
"""
import bisect
import itertools
import math

import mpmath
from mpmath import mpf

LOG_PREC = 300


def multinomial(cells):
    """(sum cells)! / prod(cells!), an integer."""
    f = math.factorial
    w = f(sum(cells))
    for c in cells:
        w //= f(c)
    return w


def encode(cells, radix):
    """The cells of rows 1 to r - 1 (each at most radix - 1) as one integer
    in base radix, so that adding partial tables adds their keys."""
    key = 0
    for x in reversed(cells):
        key = key * radix + x
    return key


def column_cells(s, nrows, radix):
    """[(key, weight)] over the cells of a column of sum s: key the encoded
    cells of rows 1 to nrows - 1, weight s! / (x_1! ... x_nrows!)."""
    out = []
    for head in itertools.product(range(s + 1), repeat=nrows - 1):
        rest = s - sum(head)
        if rest >= 0:
            out.append((encode(head, radix), multinomial(head + (rest,))))
    return out


def partial_tables(sums, nrows, radix):
    """dict key -> list of the weights of every partial table on columns of
    sums `sums`, key its encoded totals in rows 1 to nrows - 1 (radix above
    every total)."""
    out = {0: [1]}
    for s in sums:
        cw = column_cells(s, nrows, radix)
        nxt = {}
        for key, ws in out.items():
            for ck, c in cw:
                lst = nxt.setdefault(key + ck, [])
                lst.extend(w * c for w in ws)
        out = nxt
    return out


def balanced_halves(sums, nrows):
    """The column sums split into two lists of about equal numbers of
    partial tables, C(s + nrows - 1, nrows - 1) for a column of sum s."""
    left, right = [], []
    cl, cr = 1, 1
    for s in sorted(sums, reverse=True):
        c = math.comb(s + nrows - 1, nrows - 1)
        if cl <= cr:
            left.append(s)
            cl *= c
        else:
            right.append(s)
            cr *= c
    return left, right


def exact_p(rows):
    """(numerator, tie count, denominator, W_obs) of the two-sided p-value
    of the table with the given rows (equal lengths)."""
    nrows = len(rows)
    cols = [col for col in zip(*rows) if sum(col) > 0]
    sums = [sum(col) for col in cols]
    totals = [sum(r) for r in rows]
    w_obs = 1
    for col in cols:
        w_obs *= multinomial(col)
    radix = sum(totals) + 1
    target = encode(totals[:-1], radix)
    left_s, right_s = balanced_halves(sums, nrows)
    left = partial_tables(left_s, nrows, radix)
    right = partial_tables(right_s, nrows, radix)
    right_sorted = {}
    for key, ws in right.items():
        ws.sort()
        pre = [0]
        for w in ws:
            pre.append(pre[-1] + w)
        right_sorted[key] = (ws, pre)
    num = 0
    ties = 0
    for key, wls in left.items():
        r = right_sorted.get(target - key)
        if r is None:
            continue
        ws, pre = r
        for wl in wls:
            lim = w_obs // wl
            i = bisect.bisect_right(ws, lim)
            num += wl * pre[i]
            if w_obs % wl == 0:
                q = w_obs // wl
                j = bisect.bisect_left(ws, q)
                ties += i - j if i > j and ws[j] == q else 0
    return num, ties, multinomial(totals), w_obs


def hexd(x):
    return float(x).hex()


def log_value(num, den):
    """ln(num / den) for positive integers, rounded once to a double."""
    with mpmath.workprec(LOG_PREC):
        return float(mpmath.log(mpf(num)) - mpmath.log(mpf(den)))


def result_fields(rows):
    """[ties, log p, log p_mid] of the table as fixture fields (the logs as
    C99 hex floats)."""
    num, ties, den, w_obs = exact_p(rows)
    lp = log_value(num, den)
    # p_mid = (2 num - ties W_obs) / (2 den)
    lpm = log_value(2 * num - ties * w_obs, 2 * den)
    return [str(ties), hexd(lp), hexd(lpm)]


def draw_category(rng, weights, total):
    """An index drawn with probability weights[i] / total (total their sum),
    by one rng.random() and a linear search."""
    u = rng.random() * total
    i = 0
    while u > weights[i] and i < len(weights) - 1:
        u -= weights[i]
        i += 1
    return i


def write_fixture(path, generator, head, rows):
    """The CSV file: a comment naming the generator, the column names, one
    line per case (lists of strings)."""
    with open(path, "w") as f:
        f.write("# written by %s\n" % generator)
        f.write(",".join(head) + "\n")
        for r in rows:
            f.write(",".join(r) + "\n")
    print("wrote %d cases to %s" % (len(rows), path))
