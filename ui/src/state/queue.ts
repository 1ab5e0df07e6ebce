// One install operation at a time: every operation waits until each one
// started before it has finished. A module already waiting is not queued twice.

export class InstallQueue<Id> {
  private tail: Promise<unknown> = Promise.resolve();
  private unfinished = 0;
  private readonly waiting = new Set<Id>();

  isWaiting(id: Id): boolean {
    return this.waiting.has(id);
  }

  /**
   * Runs `body` for `id` after every earlier operation. `onQueued` is told at
   * once when the operation has to wait. Answers the body's verdict, or false
   * when `id` was already waiting (nothing else happens then).
   */
  enqueue(id: Id, onQueued: () => void, body: () => Promise<boolean>): Promise<boolean> {
    if (this.waiting.has(id)) return Promise.resolve(false);
    if (this.unfinished > 0) {
      this.waiting.add(id);
      onQueued();
    }
    this.unfinished += 1;
    const operation = this.tail
      .then(() => {
        this.waiting.delete(id);
        return body();
      })
      .catch(() => false)
      .finally(() => {
        this.unfinished -= 1;
      });
    this.tail = operation;
    return operation;
  }
}
