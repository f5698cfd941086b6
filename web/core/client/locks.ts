// Exclusive locks shared by every page of the application (Web Locks), so work such as a token
// refresh runs in one page at a time.

export type LockRunner = <T>(name: string, work: () => Promise<T>) => Promise<T>;

/** The browser's Web Locks, or null where the engine has none. */
export function webLocks(): LockRunner | null {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks) return null;
  return <T>(name: string, work: () => Promise<T>) =>
    locks.request(name, { mode: "exclusive" }, () => work()) as Promise<T>;
}

/** Runs `work` under the lock, or directly without one. */
export function underLock<T>(locks: LockRunner | null, name: string, work: () => Promise<T>): Promise<T> {
  return locks ? locks(name, work) : work();
}
