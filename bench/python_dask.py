# The Dask side of bench/python.sh: the files of TREE as JSON Lines through zarf.dask on a
# LocalCluster of WORKERS processes of one thread each (loopback only); prints the files per
# second per worker process of the best of RUNS runs, the cluster's start not counted.
import sys
import tempfile
import time

import zarf
import zarf.dask


def main():
    tree, workers, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    from distributed import Client, LocalCluster

    paths = [r.path for r in zarf.scan([tree])]  # the walk's order; only the paths are kept
    with LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0",
                      worker_dashboard_address="127.0.0.1:0") as cluster, Client(cluster):
        best = None
        with tempfile.TemporaryDirectory() as out:
            for _ in range(runs + 1):  # the first run warms the workers up
                start = time.perf_counter()
                zarf.dask.to_jsonl(paths, out)
                took = time.perf_counter() - start
                best = took if best is None or took < best else best
    partitions = -(-len(paths) // zarf.dask.BATCH_SIZE)
    print(f"{len(paths)} {partitions} {best:.4f} {len(paths) / best / workers:.0f}")


if __name__ == "__main__":
    main()
