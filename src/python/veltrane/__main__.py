"""`python -m veltrane`: the veltrane command."""

import sys

from veltrane._cli import main

if __name__ == "__main__":
    sys.exit(main())
