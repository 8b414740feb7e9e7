"""What the inspector's end-to-end scripts share: the program under test (the first argument),
running it, and the checks that failed."""
import subprocess
import sys

KDBF = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([KDBF, *args], capture_output=True, text=True)


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def finish(name):
    """Prints the failed checks and exits 1, or prints NAME: ok."""
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{name}: ok")
