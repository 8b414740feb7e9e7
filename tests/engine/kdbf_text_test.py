"""Text outside ASCII through the inspector: tables of several code pages made here, values
written from UTF-8 (--set, a CSV file, replace) and read back equal, their bytes as each code
page has them, and a character a code page cannot hold refused with the field unchanged."""
import json
import os
import tempfile

from kdbf_harness import check, finish, run

# mark, code page (Python's codec name), texts
PAGES = [
    (0x03, 1252, "cp1252", ["Café €uro “quoted” …", "Müller “AG” € – Co"]),
    (0xC8, 1250, "cp1250", ["Šibenik Łódź", "Žluťoučký kůň"]),
    (0xC9, 1251, "cp1251", ["Отчёт Ж", "Ёлка – №5"]),
    (0x65, 866, "cp866", ["Жук ёж", "Привет"]),
    (0x7B, 932, "cp932", ["日本語テキスト", "ｶﾀｶﾅ and ソ"]),
]
WIDTH = 30


def names(table):
    r = run("dump", table, "--json")
    return [row["NAME"] for row in json.loads(r.stdout)] if r.returncode == 0 else r.stderr


def stored(table):
    """The NAME bytes of each record, from the file itself."""
    with open(table, "rb") as f:
        data = f.read()
    count = int.from_bytes(data[4:8], "little")
    header = int.from_bytes(data[8:10], "little")
    length = int.from_bytes(data[10:12], "little")
    return [data[header + i * length + 1:header + i * length + 1 + WIDTH].rstrip(b" ")
            for i in range(count)]


with tempfile.TemporaryDirectory(prefix="kes-kdbf-text-") as d:
    for mark, cp, codec, texts in PAGES:
        t = os.path.join(d, f"t{cp}.dbf")
        check(f"{cp} create", run("create", t, "--fields", f"NAME C({WIDTH}), N N(3)",
                                  "--codepage", str(cp)).returncode, 0)
        with open(t, "rb") as f:
            check(f"{cp} mark", f.read(32)[29], mark)
        r = run("append", t, "--set", f'NAME="{texts[0]}", N=1')
        check(f"{cp} append --set", (r.returncode, r.stderr), (0, ""))
        csv = os.path.join(d, f"in{cp}.csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write(f"NAME,N\n\"{texts[1]}\",2\n")
        r = run("append", t, "--from", csv)
        check(f"{cp} append --from", (r.returncode, r.stderr), (0, ""))
        check(f"{cp} read back", names(t), texts)
        check(f"{cp} bytes", stored(t), [s.encode(codec) for s in texts])

        # The expression's literal and the key are text in the table's code page.
        r = run("replace", t, "--for", f'NAME = "{texts[1]}"', "--set", "N=5")
        check(f"{cp} replace --for", (r.returncode, r.stdout), (0, "1 record replaced\n"))
        check(f"{cp} index", run("index", t, "--tag", "NAME", "--on", "NAME").returncode, 0)
        r = run("seek", t, "NAME", texts[1])
        check(f"{cp} seek", (r.returncode, r.stdout.split()[:1]), (0, ["found"]))
        r = run("keys", t, "NAME", "--json")
        check(f"{cp} keys", sorted(k["key"].rstrip() for k in json.loads(r.stdout)),
              sorted(texts))

        # Nothing the code page cannot hold goes in: not as "?", not as UTF-8 bytes.
        foreign = "Ł" if cp != 1250 else "Ж"
        before = open(t, "rb").read()
        r = run("append", t, "--set", f"NAME=x{foreign}")
        check(f"{cp} append foreign", (r.returncode, f"'{foreign}'" in r.stderr,
                                       f"code page {cp}" in r.stderr), (1, True, True))
        r = run("replace", t, "--recno", "1", "--set", f"NAME={foreign}")
        check(f"{cp} replace foreign", r.returncode, 1)
        check(f"{cp} unchanged", open(t, "rb").read() == before, True)

    # Letters by the table's code page.
    t1251 = os.path.join(d, "t1251.dbf")
    r = run("eval", "--table", t1251, "UPPER(NAME)")
    check("1251 UPPER", r.stdout.strip(), 'C "' + "ОТЧЁТ Ж".ljust(WIDTH) + '"')
    t1250 = os.path.join(d, "t1250.dbf")
    r = run("eval", "--table", t1250, "--recno", "2", "ISLOWER(SUBSTR(NAME, 2)) AND "
            "UPPER(LEFT(NAME, 5)) == 'ŽLUŤO'")
    check("1250 letters", r.stdout.strip(), "L .T.")

finish("kdbf text")
