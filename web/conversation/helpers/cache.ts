// A small cache of promises by key, for reads that several views ask for at once.

export interface PromiseCache<T> {
  /** The cached promise, else the one `make` gives, cached until it fails. */
  get(key: string, make: () => Promise<T>): Promise<T>;
  drop(key: string): void;
  size(): number;
}

export function promiseCache<T>(limit = 200): PromiseCache<T> {
  const entries = new Map<string, Promise<T>>();
  return {
    get(key, make) {
      const hit = entries.get(key);
      if (hit) return hit;
      const made = make();
      entries.set(key, made);
      // A failed read is asked again next time.
      made.catch(() => {
        if (entries.get(key) === made) entries.delete(key);
      });
      while (entries.size > limit) {
        const oldest = entries.keys().next().value as string;
        entries.delete(oldest);
      }
      return made;
    },
    drop(key) {
      entries.delete(key);
    },
    size: () => entries.size,
  };
}
