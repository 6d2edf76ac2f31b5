#!/usr/bin/env python3
"""Interleaved comparison of crypto_bench against OpenSSL.

Runs each pair of benchmarks in one process with their repetitions interleaved
and prints the median of the per-repetition ratios, since the machine's
absolute speed drifts. OpenSSL reads OPENSSL_ia32cap when it starts,
so its software AES is measured in processes started with AES-NI masked.

usage: crypto_compare.py [path/to/crypto_bench] [--pairs N]
"""
import json
import os
import statistics
import subprocess
import sys

NO_AESNI = "~0x200000200000000"          # AES-NI and PCLMULQDQ off
NO_AESNI_SSSE3 = "~0x200020200000000"    # also SSSE3: OpenSSL's table code


def run_pairs(binary, ours, reference, env_mask, pairs):
    """Both benchmarks in one process, repetitions interleaved; returns the
    per-repetition times (ours, reference), or None when one was skipped."""
    env = dict(os.environ)
    if env_mask:
        env["OPENSSL_ia32cap"] = env_mask
    out = subprocess.run(
        [binary, "--benchmark_filter=^(%s|%s)$" % (ours, reference),
         "--benchmark_repetitions=%d" % pairs, "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.2", "--benchmark_format=json"],
        env=env, check=True, capture_output=True, text=True).stdout
    times = {ours: {}, reference: {}}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            return None
        if b.get("run_type") != "iteration":
            continue
        times[b["run_name"]][b.get("repetition_index", 0)] = b["real_time"]
    common = sorted(set(times[ours]) & set(times[reference]))
    if not common:
        return None
    return [(times[ours][i], times[reference][i]) for i in common]


def compare(binary, pairs, ours, reference, env_mask, label):
    measured = run_pairs(binary, ours, reference, env_mask, pairs)
    if measured is None:
        print("%-58s skipped" % label)
        return
    ratios = [a / b for a, b in measured]
    m = statistics.median(ratios)
    print("%-58s %.2fx time (%.2fx speed), pairs %d, range %.2f..%.2f" %
          (label, m, 1 / m, len(ratios), min(ratios), max(ratios)))


def main():
    args = sys.argv[1:]
    pairs = 15
    if "--pairs" in args:
        i = args.index("--pairs")
        pairs = int(args[i + 1])
        del args[i:i + 2]
    here = os.path.dirname(os.path.abspath(__file__))
    binary = args[0] if args else os.path.join(here, "..", "build", "host", "crypto_bench")
    print("ours / OpenSSL, median of interleaved pairs")
    compare(binary, pairs, "BM_DeriveKeys_Vaz", "BM_DeriveKeys_OpenSsl", None,
            "key derivation, SHA extensions")
    compare(binary, pairs, "BM_DeriveKeys_VazPortable", "BM_DeriveKeys_OpenSsl", None,
            "key derivation, portable SHA-1")
    compare(binary, pairs, "BM_AesCbcDecrypt_Vaz", "BM_AesCbcDecrypt_OpenSsl", None,
            "AES-128-CBC decrypt, AES-NI vs OpenSSL AES-NI")
    compare(binary, pairs, "BM_AesCbcDecrypt_VazPortable", "BM_AesCbcDecrypt_OpenSsl",
            NO_AESNI, "AES-128-CBC decrypt, tables vs OpenSSL without AES-NI")
    compare(binary, pairs, "BM_AesCbcDecrypt_VazPortable", "BM_AesCbcDecrypt_OpenSsl",
            NO_AESNI_SSSE3, "AES-128-CBC decrypt, tables vs OpenSSL tables")


if __name__ == "__main__":
    main()
