// The editors' test page for browser tests: built into a temporary folder,
// served from 127.0.0.1, and the folder removed when the server closes.
import { rm } from 'node:fs/promises';
import { buildEditorsPage } from '../editors-page.mjs';
import { serveStatic, type StaticServer } from './static-server';

export async function serveEditorsPage(): Promise<StaticServer> {
  const dir = await buildEditorsPage();
  const removeDir = () => rm(dir, { recursive: true, force: true });
  let server: StaticServer;
  try {
    server = await serveStatic(dir);
  } catch (error) {
    await removeDir();
    throw error;
  }
  return {
    ...server,
    async close() {
      await server.close();
      await removeDir();
    },
  };
}
